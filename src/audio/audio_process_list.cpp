/*
 * Asks the device layer afresh on each call, first for the process objects and then for the owner
 * and output state of each until one playing process is found.
 */
#include "audio/audio_process_list.h"

namespace tovira {

std::vector<AudioObjectID> AudioProcessList::processObjectList() const {
    std::vector<AudioObjectID> processes;
    if (hardware_.processObjectList(processes) != audioOK) return {};
    return processes;
}

bool AudioProcessList::isOtherProcessPlayingAudio() const {
    for (const AudioObjectID process : processObjectList()) {
        std::int32_t pid = 0;
        // A process whose ID cannot be read is skipped, as it cannot be told from this one.
        if (hardware_.processID(process, pid) != audioOK || pid == ownProcessID_) continue;
        bool running = false;
        if (hardware_.processIsRunningOutput(process, running) == audioOK && running) return true;
    }
    return false;
}

}  // namespace tovira

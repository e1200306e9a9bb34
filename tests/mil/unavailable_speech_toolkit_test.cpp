/*
 * Checks that the toolkit standing in where speech models cannot run refuses both model versions
 * with an error that names the folder and carries a readable message.
 */
#include "mil/unavailable_speech_toolkit.h"

#include <gtest/gtest.h>

#include <string>

namespace tovira {
namespace {

TEST(UnavailableSpeechToolkit, RefusesToLoadAnyModelsWithAnErrorTheUserCanRead) {
    UnavailableSpeechToolkit toolkit;
    for (const SpeechModelVersion version : {SpeechModelVersion::v3, SpeechModelVersion::ultra}) {
        try {
            toolkit.loadModels("/models/parakeet-ultra", version);
            // Reached only if loadModels returns. An exception of another type is not caught here
            // and fails the test by escaping it.
            ADD_FAILURE() << "loaded";
        } catch (const SpeechToolkitError& error) {
            EXPECT_EQ(error.kind(), SpeechToolkitError::Kind::modelsUnsupported);
            EXPECT_EQ(error.folder(), "/models/parakeet-ultra");
            EXPECT_EQ(error.description(),
                      "Розпізнавання мовлення на цьому комп'ютері недоступне: моделі мовлення зібрано для іншої "
                      "платформи.");
            EXPECT_EQ(std::string(error.what()), error.description());
        }
    }
}

}  // namespace
}  // namespace tovira

#pragma once

#include <filesystem>
#include <string>

namespace tovira {

// "file://" and the path with every byte outside the unreserved set and "/"
// percent-encoded, as file managers read item URIs.
std::string fileURI(const std::filesystem::path& path);

// How the desktop was asked to show an item.
enum class RevealWay { fileManager, folderOpened, none };

// Asks the session's file manager (org.freedesktop.FileManager1 ShowItems on
// the session bus) to show the folder holding `item` with `item` selected;
// without one, opens that folder with xdg-open, started from its argument
// vector without a shell.
RevealWay revealInFileManager(const std::filesystem::path& item);

}  // namespace tovira

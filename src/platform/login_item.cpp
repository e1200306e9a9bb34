/*
 * Turns a failed write or removal of an autostart file into two texts: an English what() with the
 * path and the system's message, and a Ukrainian description() whose cause comes from reason().
 */
#include "platform/login_item.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace tovira {
namespace {

std::string reason(int code) {
    switch (code) {
        case EROFS: return "тека лише для читання";
        case EACCES:
        case EPERM: return "немає дозволу на запис у теку автозапуску";
        case ENOSPC:
        case EDQUOT: return "на диску не залишилося місця";
        case ENOTDIR:
        case EEXIST: return "на місці теки автозапуску лежить файл";
        default: return std::strerror(code);
    }
}

}  // namespace

// Members initialize in declaration order, so what_ can read file_ after the path was moved into
// it; what_ must stay declared after file_.
LoginItemError::LoginItemError(Step step, std::filesystem::path file, int code)
    : step_(step), file_(std::move(file)), code_(code),
      what_(std::string(step == Step::write ? "cannot write " : "cannot remove ") + file_.string() + ": " +
            std::strerror(code)) {}

std::string LoginItemError::description() const {
    return std::string(step_ == Step::write ? "файл автозапуску не записано (" : "файл автозапуску не видалено (") +
           reason(code_) + ").";
}

}  // namespace tovira

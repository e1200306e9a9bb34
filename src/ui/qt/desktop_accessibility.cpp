/*
 * Settles each question by the first source holding a value: a portal value of 0 ends the search
 * with false, even where GNOME has animations off.
 */
#include "ui/qt/desktop_accessibility.h"

namespace tovira::qt {

bool reducesMotion(const MotionSettings& motion) {
    if (motion.portal) return *motion.portal == 1;
    if (motion.gnomeAnimations) return !*motion.gnomeAnimations;
    if (motion.kdeAnimationFactor) return *motion.kdeAnimationFactor <= 0;
    return false;
}

bool increasesContrast(const ContrastSettings& contrast) {
    if (contrast.portal) return *contrast.portal == 1;
    if (contrast.gnomeHighContrast) return *contrast.gnomeHighContrast;
    return false;
}

}  // namespace tovira::qt

#pragma once

// Qt's keywords are macros: `emit` is an empty one, which would rewrite the
// base layer's `Signal::emit`, and `signals` and `slots` would do the same
// to names of the kit. Every header of the host that includes Qt includes
// this first: Qt then defines none of them, and those a Qt header included
// earlier defined are taken back. The host's own Qt code writes Q_EMIT,
// Q_SIGNALS and Q_SLOTS.
#ifndef QT_NO_KEYWORDS
#define QT_NO_KEYWORDS
#endif
#undef emit
#undef signals
#undef slots

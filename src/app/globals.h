#pragma once
// Process-wide state, built in this order before main runs (one translation
// unit defines them all, so the order is the definition order): the files
// moved from an earlier version's place (Linux), validSounds, pomo (defaults,
// then the preferences file), raisedWasTopmost, nativeReady. Each layer
// declares its own: the timer its model, the dimming code its records.
#include "dimming/raised.h"
#include "timer/instance.h"

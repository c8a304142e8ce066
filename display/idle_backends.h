// SPDX-License-Identifier: MIT
// The idle signs behind open_idle_watch(); nothing else makes them. Each
// returns null, with the reason in `why`, where its desktop does not offer it.
#pragma once

#include <memory>
#include <string>

#include "display/idle_watch.h"

namespace marivell {

// How long any one answer from a peer (the compositor, the session bus, the
// X server) may take while a watch is being set up or asks a question.
constexpr int IDLE_REPLY_MS = 5000;

// GNOME's idle monitor (org.gnome.Mutter.IdleMonitor) on the session bus,
// with GNOME's session manager asked about requests to stay awake.
std::unique_ptr<IdleWatch> try_mutter_idle(unsigned ms, std::string& why);

// The Wayland compositor's ext_idle_notifier_v1 or org_kde_kwin_idle.
// `answered` says whether a compositor was there at all.
std::unique_ptr<IdleWatch> try_wayland_idle(unsigned ms, bool& answered, std::string& why);

// The X server's idle time, through alarms on the SYNC extension's
// IDLETIME counter.
std::unique_ptr<IdleWatch> try_x11_idle(unsigned ms, std::string& why);

}  // namespace marivell

// SPDX-License-Identifier: MIT
#pragma once

namespace marivell {

// Constant strings naming the program; TITLE goes into display requests.
constexpr const char* APP = "Marivell";
constexpr const char* VERSION = "1.0";
constexpr const char* TITLE = "Marivell \u2014 Quenlow";

}  // namespace marivell

// SPDX-License-Identifier: MIT
// Marivell plate: the room behind the bowl, rendered on its own with a wider lens;
// the render script blurs it and plate.pov shows it as the out-of-focus backdrop.
#version 3.7;
#include "scene_common.inc"

global_settings {
  assumed_gamma 1.0
  radiosity { pretrace_start 0.08 pretrace_end 0.02 count 80 error_bound 1.2 recursion_limit 2 brightness 1.0 }
}
camera {
  perspective
  location CamLoc
  look_at CamAim
  right x * 1920 / 1280
  angle RoomAngle
}
light_source {
  WinC
  color rgb <1.0, 0.96, 0.90> * 1.45
  area_light x * 50, y * 50, 4, 4 adaptive 1 jitter circular orient
}
sphere { 0, 1000 hollow
  pigment { gradient y color_map { [0 rgb <0.30, 0.27, 0.23>] [0.5 rgb <0.42, 0.40, 0.37>] [1 rgb <0.45, 0.45, 0.46>] } scale 2000 translate -1000 }
  finish { ambient 0 emission 0.55 diffuse 0 }
}
object { Room }
object { Table }

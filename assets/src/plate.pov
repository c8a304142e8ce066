// SPDX-License-Identifier: MIT
// Marivell plate: a glass fishbowl of water on a wooden table.
// Mode 0: the full picture; 1: the same without the bowl (for the depth blur);
// 2: flat masks (red = how far out of focus the table is, green = the bowl's outline).
#version 3.7;
#include "functions.inc"
#ifndef (Mode) #declare Mode = 0; #end
#ifndef (Quick) #declare Quick = 0; #end

// where the bubble sources sit (found by rendering and measuring)
#ifndef (LStoneX) #declare LStoneX = -9.6; #end
#ifndef (LStoneZ) #declare LStoneZ = -6.5; #end
#ifndef (RPlantX) #declare RPlantX = 4.6; #end
#ifndef (RPlantZ) #declare RPlantZ = -4.0; #end

#include "scene_common.inc"
#include "bowl.inc"

global_settings {
  assumed_gamma 1.0
  max_trace_level 24
  adc_bailout 0.002
  #if (Mode != 2 & Quick = 0)
  radiosity {
    pretrace_start 0.08 pretrace_end 0.01
    count 160 nearest_count 8
    error_bound 0.7 recursion_limit 2
    low_error_factor 0.6 gray_threshold 0.0
    brightness 1.0
  }
  #end
  #if (Mode = 0 & Quick = 0)
  photons { spacing 0.035 autostop 0 jitter 0.4 max_trace_level 12 }
  #end
}

camera {
  perspective
  location CamLoc
  look_at CamAim
  right x * 1920 / 1280
  angle CamAngle
}

#if (Mode = 2)
  // ---- masks ----
  #declare Flat = finish { ambient 0 emission 1 diffuse 0 }
  box { <-400, -4, -120>, <400, 0, WallZ>
    texture {
      pigment {
        function { min(1, pow(max(0, (z - 14) / 70), 0.8) + 0.45 * max(0, min(1, (-z - 22) / 30))) }
        color_map { [0 rgb 0] [1 rgb <1, 0, 0>] }
      }
      finish { Flat }
    }
  }
  object { BowlSolid pigment { rgb <0, 1, 0> } finish { Flat } }
  box { 0, 1 FaceCamera(WallZ + CamDist, 800, 600) pigment { rgb <1, 0, 0> } finish { Flat } }
#else
  // ---- the room ----
  #declare WinPower = 1.45;
  light_source {
    WinC
    color rgb <1.0, 0.96, 0.90> * WinPower
    area_light x * 50, y * 50, 6, 6 adaptive 1 jitter circular orient
    fade_distance 200 fade_power 0
    photons { refraction on reflection on }
  }
  // the window itself, seen only in reflections on the glass and the water
  union {
    difference {
      box { <-45, -40, -0.5>, <45, 40, 0.5> }
      box { <-1.5, -40, -1>, <1.5, 40, 1> }
      box { <-45, -1.5, -1>, <45, 1.5, 1> }
    }
    pigment { rgb <1.0, 0.98, 0.95> }
    finish { ambient 0 emission 1.6 diffuse 0 }
    no_shadow no_radiosity
    photons { collect off }
    rotate y * 55
    translate WinC
  }
  // the rest of the room around and behind the camera: dim, warm
  sphere { 0, 1000 hollow
    pigment { gradient y color_map { [0 rgb <0.30, 0.27, 0.23>] [0.5 rgb <0.42, 0.40, 0.37>] [1 rgb <0.45, 0.45, 0.46>] } scale 2000 translate -1000 }
    finish { ambient 0 emission 0.55 diffuse 0 }
    no_image photons { collect off }
  }
  // the wall and the back of the table, already out of focus (rendered and blurred from room.pov)
  box { <0, 0, 0>, <1, 1, 0.01>
    pigment { image_map { png "room_blur.png" interpolate 2 once } }
    finish { ambient 0 emission 1 diffuse 0 }
    no_shadow
    photons { collect off }
    FaceCamera(RoomDist, RoomW, RoomH)
  }
  object { Table photons { collect on } }
  #if (Mode = 0)
    object { BowlGlass photons { target 1.0 refraction on reflection on collect off } }
    object { Water     photons { target 1.0 refraction on reflection off collect off } }
    object { BowlContents photons { collect on } }
  #end
#end

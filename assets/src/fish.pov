// Marivell goldfish: one tail position, rendered alone on a transparent ground.
// fish_mesh.inc is written by fish.py for the wanted wag phase.
#version 3.7;
#include "transforms.inc"
#include "functions.inc"

global_settings {
  assumed_gamma 1.0
  max_trace_level 16
  radiosity { pretrace_start 0.08 pretrace_end 0.01 count 120 error_bound 0.6 recursion_limit 1 brightness 1.0 }
}
background { rgbt <0, 0, 0, 1> }

// the fish is 1 unit from snout to tail root; the view is slightly from the front and above,
// as the bowl's camera sees it swimming past
camera {
  perspective
  location <0, 0, -14>
  look_at <0, 0, 0>
  right x * 720 / 432
  angle 2 * degrees(atan(0.78 / 14))
  rotate x * 9
  rotate y * -12
  translate <-0.235, 0.03, 0>
}

// the window light of the room, from the upper left and in front, softened by the water
light_source {
  <-0.73, 0.55, -0.50> * 40
  color rgb <1.0, 0.97, 0.92> * 1.25
  area_light x * 6, y * 6, 5, 5 adaptive 1 jitter circular orient
}
// light from the water surface and the room all around: bright above, dim and green below
sphere { 0, 200 hollow no_image
  pigment { gradient y color_map { [0 rgb <0.07, 0.10, 0.09>] [0.5 rgb <0.28, 0.31, 0.29>] [1 rgb <0.52, 0.54, 0.50>] } scale 400 translate -200 }
  finish { ambient 0 emission 1 diffuse 0 }
}

// scales: staggered rows of low domes (in uv: u along the body, v around it)
#declare F_Cell = function(a) { a - floor(a) }
#declare F_Scale = function(u, v) {
  pow(max(0, 1 - pow(2 * F_Cell(u * 26) - 1, 2) - pow(2 * F_Cell(v * 30 + 0.5 * floor(u * 26)) - 1, 2)), 2)
}
// gill cover: a soft crease a fifth of the way back
#declare F_Gill = function(u, v) { exp(-pow((u - 0.215 - 0.03 * pow(sin(2 * pi * v), 2)) / 0.012, 2)) }

// one random value per scale
#declare F_ScaleId = function(u, v) { f_noise3d(floor(u * 26) * 1.73, floor(v * 30 + 0.5 * floor(u * 26)) * 1.31, 0.5) }

#declare T_Body =
texture {
  pigment {
    function { 0.5 + 0.5 * sin(2 * pi * y) }     // 0 belly .. 1 back
    turbulence 0.02
    color_map {
      [0.00 rgb <0.80, 0.45, 0.12>]
      [0.30 rgb <0.86, 0.23, 0.015>]
      [0.60 rgb <0.78, 0.15, 0.008>]
      [1.00 rgb <0.50, 0.07, 0.004>]
    }
  }
  finish { diffuse 0.78 specular 0.07 roughness 0.06 metallic 0.3 reflection { 0.01, 0.03 } }
}
// each scale catches the light along its free rear edge, some more than others
texture {
  pigment {
    function { (0.4 + 0.6 * F_ScaleId(x, y)) * pow(F_Cell(x * 26), 1.5) * (1 - pow(2 * F_Cell(y * 30 + 0.5 * floor(x * 26)) - 1, 2)) }
    color_map { [0.0 rgbt <1.0, 0.40, 0.06, 1>] [0.5 rgbt <1.0, 0.40, 0.06, 0.85>] [1.0 rgbt <1.0, 0.56, 0.13, 0.74>] }
  }
  finish { diffuse 0.78 specular 0.07 roughness 0.06 metallic 0.3 }
}
// faint darker margins between the scales, and the edge of the gill cover
texture {
  pigment {
    function { max(0.35 * (1 - min(1, F_Scale(x, y) * 5)), F_Gill(x, y)) }
    color_map { [0 rgbt <0.50, 0.13, 0.02, 1>] [0.6 rgbt <0.50, 0.13, 0.02, 0.86>] [1 rgbt <0.35, 0.08, 0.01, 0.55>] }
  }
  finish { diffuse 0.78 specular 0.07 roughness 0.06 }
}
// mottling and a slightly darker head and shoulders
texture {
  pigment {
    bozo turbulence 0.4 scale <0.08, 0.12, 1>
    color_map { [0 rgbt <0.55, 0.12, 0.02, 0.65>] [0.45 rgbt <0.55, 0.12, 0.02, 1>] [1 rgbt <1, 0.55, 0.15, 0.85>] }
  }
  finish { diffuse 0.78 specular 0.07 roughness 0.06 }
}

// fins: membrane that thins and pales towards the edge, with darker rays
#declare T_Fin =
texture {
  pigment {
    gradient y
    color_map {
      [0.00 rgbt <0.80, 0.18, 0.012, 0.0>]
      [0.16 rgbt <0.82, 0.19, 0.014, 0.02>]
      [0.30 rgbt <0.90, 0.24, 0.025, 0.25>]
      [0.45 rgbt <0.95, 0.30, 0.05, 0.45>]
      [0.85 rgbt <1.00, 0.50, 0.20, 0.68>]
      [1.00 rgbt <1.00, 0.75, 0.50, 0.82>]
    }
  }
  finish { diffuse 0.55, 0.35 specular 0.25 roughness 0.02 }
}
texture {
  pigment {
    function { pow(abs(sin(pi * x * 11)), 4) }
    color_map { [0 rgbt <0.85, 0.25, 0.03, 1>] [1 rgbt <0.80, 0.22, 0.02, 0.55>] }
  }
  normal { function { pow(abs(sin(pi * x * 11)), 2) } 0.12 }
  finish { diffuse 0.55, 0.35 specular 0.25 roughness 0.02 }
}

#macro Eye(C, D)
  union {
    sphere { 0, 0.037
      pigment {
        gradient z scale 0.074 translate -0.037
        color_map {
          [0.00 rgb <0.01, 0.01, 0.01>] [0.16 rgb <0.01, 0.01, 0.01>]
          [0.19 rgb <0.75, 0.55, 0.20>] [0.32 rgb <0.55, 0.35, 0.10>]
          [0.36 rgb <0.85, 0.35, 0.06>] [1.00 rgb <0.85, 0.35, 0.06>]
        }
      }
      finish { diffuse 0.7 specular 0.9 roughness 0.002 reflection { 0.04, 0.12 } }
    }
    Reorient_Trans(-z, D)
    translate C
  }
#end

#include "fish_mesh.inc"

union {
  object { FishBody }
  object { FishTail }
  object { FishDorsal }
  object { FishAnal }
  object { FishPecNear }
  object { FishPecFar }
  object { FishPelNear }
  object { FishPelFar }
  object { FishEyeNear }
  object { FishEyeFar }
}

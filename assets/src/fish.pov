// Marivell goldfish: one tail position, rendered alone on a transparent ground.
// fish_mesh.inc is written by fish.py for the wanted wag phase.
// Declare=UnitPx=N on the command line sets the pixels per body length (snout to tail root).
#version 3.7;
#include "transforms.inc"
#include "functions.inc"

#ifndef (UnitPx) #declare UnitPx = 790; #end

global_settings {
  assumed_gamma 1.0
  max_trace_level 16
  radiosity { pretrace_start 0.08 pretrace_end 0.01 count 120 error_bound 0.6 recursion_limit 1 brightness 1.0 }
}
background { rgbt <0, 0, 0, 1> }

// a long lens, as from the bowl's camera over a metre away: nearly no perspective.
// The view looks down on the fish a little, as the bowl's camera looks down into the water,
// and from a little in front of it.
#declare CamPitch = 13;
#declare CamYaw = -7;
camera {
  orthographic
  location <0, 0, -20>
  look_at <0, 0, 0>
  right x * image_width / UnitPx
  up y * image_height / UnitPx
  rotate x * CamPitch
  rotate y * CamYaw
}

// the window light of the room: from the upper left and in front, warm, soft
light_source {
  <-0.73, 0.55, -0.50> * 40
  color rgb <1.0, 0.93, 0.80> * 1.25
  area_light x * 9, y * 9, 5, 5 adaptive 1 jitter circular orient
}
// the window itself, seen only in reflections: the wet glint on the eyes and the skin
box { <-0.5, -0.5, 0>, <0.5, 0.5, 0.01>
  scale <12, 15, 1>
  Reorient_Trans(z, <0.73, -0.55, 0.50>)
  translate <-0.73, 0.55, -0.50> * 40
  pigment { rgb <1.0, 0.95, 0.85> } finish { ambient 0 emission 2.2 diffuse 0 }
  no_image no_shadow no_radiosity
}
// light thrown back from the table and the gravel: dim, warm, from below and in front
light_source {
  <0.2, -1.0, -0.6> * 40
  color rgb <0.55, 0.45, 0.32> * 0.16
  shadowless
}
// light from the water surface and the room all around: bright above, dim and green-grey below
sphere { 0, 200 hollow no_image
  pigment { gradient y color_map { [0 rgb <0.04, 0.05, 0.045>] [0.5 rgb <0.15, 0.17, 0.155>] [1 rgb <0.40, 0.40, 0.37>] } scale 400 translate -200 }
  finish { ambient 0 emission 1 diffuse 0 }
}

// ---------------------------------------------------------------- body
// uv on the body: x = position from the snout (0) to the tail root (1), y = angle around / 2 pi
// (0 far flank, 0.25 back, 0.5 near flank, 0.75 belly)
#declare NU = 34;   // scales along the body
#declare NV = 30;   // scales around it
#declare F_Cell = function(a) { a - floor(a) }
// the columns of scales lean back towards the belly, as the rows of a real fish do
#declare F_SU = function(u, v) { u * NU + 0.1 * v * NV }
#declare F_SV = function(u, v) { v * NV + 0.5 * floor(F_SU(u, v)) }
// where the scales show: none on the head, fading in behind the gill cover
#declare F_Scaled = function(u) { min(1, max(0, (u - 0.215) / 0.05)) * min(1, max(0, (1.0 - u) / 0.07)) }
// the free rear edge of each scale: an arc bulging towards the tail
#declare F_Arc = function(fu, fv) { fu + 0.62 * pow(2 * fv - 1, 2) }
#declare F_Edge = function(u, v) { exp(-pow((1 - F_Arc(F_Cell(F_SU(u, v)), F_Cell(F_SV(u, v)))) / 0.11, 2)) }
// which scale a point shows: past the rear edge of its own cell's scale it sees the
// next column's scale, which lies half a row offset
#declare F_Col = function(u, v) { floor(F_SU(u, v)) + (F_Arc(F_Cell(F_SU(u, v)), F_Cell(F_SV(u, v))) > 1) }
#declare F_Row = function(u, v) { floor(v * NV + 0.5 * F_Col(u, v)) }
// one random value per scale
#declare F_ScaleId = function(u, v) { f_noise3d(F_Col(u, v) * 1.73, F_Row(u, v) * 1.31, 0.5) }
// how bright a scale is: towards its exposed rear a little more
#declare F_Sheen = function(u, v) { 0.55 + 0.45 * min(1, F_Arc(F_Cell(F_SU(u, v)), F_Cell(F_SV(u, v)))) }
// the edge of the gill cover: a soft curve a fifth of the way back, bowing backwards at mid height
#declare F_Gill = function(u, v) { exp(-pow((u - 0.165 - 0.055 * pow(cos(2 * pi * v), 2)) / 0.010, 2)) * (0.3 + 0.7 * pow(cos(2 * pi * v), 2)) }
// the mouth: a short dark line from the tip of the snout, a little below the middle
#declare F_Mouth = function(u, v) { exp(-pow((sin(2 * pi * v) + 0.22) / 0.05, 2)) * (1 - min(1, max(0, (u - 0.012) / 0.030))) }
// the lateral line: a row of small pores along the flank
#declare F_Lateral = function(u, v) {
  exp(-pow((sin(2 * pi * v) - 0.12 + 0.25 * pow(u - 0.45, 2)) / 0.035, 2)) * pow(max(0, 1 - 2 * abs(F_Cell(u * NU) - 0.55) * 3.5), 2) * F_Scaled(u)
}

#declare BodyFinish = finish { diffuse 0.74 specular 0.06 roughness 0.02 reflection { 0.0, 0.03 } }

// the thin end of the body dissolves into the root of the tail fin that runs inside it
#declare F_EndFade = function(u) { min(1, max(0, (u - 0.97) / 0.055)) }
#declare P_Body = pigment {
  function { 0.5 + 0.5 * sin(2 * pi * y) * (1 - 0.85 * min(1, max(0, (x - 0.82) / 0.18))) }     // 0 belly .. 1 back; even at the tail root
  color_map {
    [0.00 rgb <0.82, 0.60, 0.36>]
    [0.18 rgb <0.84, 0.40, 0.10>]
    [0.42 rgb <0.78, 0.20, 0.020>]
    [0.72 rgb <0.60, 0.10, 0.010>]
    [1.00 rgb <0.38, 0.05, 0.005>]
  }
}
#declare T_Body =
texture {
  pigment { function { F_EndFade(x) } pigment_map { [0 P_Body] [1 rgbt <0.80, 0.21, 0.02, 1>] } }
  finish { BodyFinish }
}
// the head is smooth and a little more golden
texture {
  pigment {
    function { 1 - min(1, max(0, (x - 0.12) / 0.10)) }
    color_map { [0 rgbt <0.90, 0.42, 0.10, 1>] [1 rgbt <0.90, 0.42, 0.10, 0.75>] }
  }
  finish { BodyFinish }
}
// each scale catches the light towards its rear edge, some scales more than others
texture {
  pigment {
    function { F_Scaled(x) * F_Sheen(x, y) * pow(F_ScaleId(x, y), 2) }
    color_map { [0.0 rgbt <1.0, 0.55, 0.16, 1>] [1.0 rgbt <1.0, 0.62, 0.24, 0.62>] }
  }
  finish { diffuse 0.74 specular 0.08 roughness 0.015 metallic 0.5 }
}
// darker pockets along the edges of the scales, the gill cover, the mouth and the lateral line
texture {
  pigment {
    function { max(max(0.20 * F_Scaled(x) * F_Edge(x, y), 0.15 * F_Gill(x, y)), max(F_Mouth(x, y), 0.45 * F_Lateral(x, y))) }
    color_map { [0 rgbt <0.40, 0.08, 0.01, 1>] [1 rgbt <0.25, 0.04, 0.005, 0.35>] }
  }
  finish { BodyFinish }
}
// faint mottling
texture {
  pigment {
    function { F_EndFade(x) }
    pigment_map {
      [0 bozo turbulence 0.5 scale <0.06, 0.10, 1>
         color_map { [0 rgbt <0.50, 0.10, 0.02, 0.80>] [0.45 rgbt <0.50, 0.10, 0.02, 1>] [0.7 rgbt <1, 0.60, 0.20, 1>] [1 rgbt <1, 0.60, 0.20, 0.86>] }]
      [1 rgbt 1]
    }
  }
  finish { BodyFinish }
}

// ---------------------------------------------------------------- fins
// uv on a fin: x = across the fin (along its base), y = from the root (0) to the free edge (1)
// Rays run from root to edge; between them the membrane thins and clears towards the edge,
// and the edge itself fades out, so no hard outline is left.
#macro FinTexture(Rays, Root, FadeStart, Sides, Clear)
  // 0 at the root, where the fin grows out of the body and has its colour, .. 1 at the free edge
  #local F_Out = function(v) { min(1, max(0, (v - Root) / 0.25)) }
  #local F_Fade = function(u, v) {
    max(pow(min(1, max(0, (v - FadeStart) / (1 - FadeStart))), 0.8),
        max(1 - min(1, u / Sides), 1 - min(1, (1 - u) / Sides)) * min(1, v * 6))
  }
  #local F_Ray = function(u, v) { pow(abs(sin(pi * u * Rays)), 4) }
  // a thin membrane glows with the light it lets through from all sides
  #local FinFinish = finish { diffuse 0.62, 0.50 emission 0.24 specular 0.08 roughness 0.02 }
  texture {
    pigment {
      function { min(1, 0.40 * F_Out(y) + 0.60 * F_Fade(x, y) - 0.10 * F_Ray(x, y) * F_Out(y) * (1 - F_Fade(x, y))) }
      color_map {
        [0.00 rgbt <0.86, 0.33, 0.070, 0.00>]
        [0.15 rgbt <0.86, 0.30, 0.045, Clear * 0.20>]
        [0.40 rgbt <0.90, 0.31, 0.050, Clear * 0.55>]
        [0.75 rgbt <0.96, 0.44, 0.130, Clear * 0.84>]
        [1.00 rgbt <1.00, 0.60, 0.300, 1.00>]
      }
    }
    finish { FinFinish }
  }
  texture {
    pigment {
      function { F_Ray(x, y) * (1 - F_Fade(x, y)) * F_Out(y + 0.1) }
      color_map { [0 rgbt <0.84, 0.26, 0.04, 1>] [1 rgbt <0.80, 0.22, 0.03, 0.50>] }
    }
    normal { function { pow(abs(sin(pi * x * Rays)), 2) } 0.08 }
    finish { FinFinish }
  }
#end
#declare T_Tail = FinTexture(19, 0.30, 0.62, 0.02, 0.80)
#declare T_Dorsal = FinTexture(15, 0.06, 0.60, 0.03, 0.80)
#declare T_Paired = FinTexture(10, 0.06, 0.50, 0.10, 0.82)

// ---------------------------------------------------------------- eyes
// a dark pupil in a golden iris under a clear, wet cornea that mirrors the light
#declare EyeR = 0.036;
#macro Eye(C, D)
  union {
    sphere { 0, EyeR
      pigment {
        gradient z scale 2 * EyeR translate -EyeR
        color_map {
          [0.00 rgb <0.004, 0.004, 0.004>] [0.22 rgb <0.004, 0.004, 0.004>]
          [0.25 rgb <0.45, 0.30, 0.08>] [0.30 rgb <0.58, 0.40, 0.12>] [0.35 rgb <0.30, 0.13, 0.03>]
          [0.40 rgb <0.45, 0.12, 0.02>] [0.46 rgb <0.78, 0.24, 0.03>] [1.00 rgb <0.78, 0.24, 0.03>]
        }
      }
      finish { diffuse 0.7 specular 0.05 roughness 0.05 }
    }
    sphere { 0, EyeR * 1.06
      pigment { rgbf <1, 1, 1, 1> }
      finish { diffuse 0 specular 0.6 roughness 0.002 reflection { 0.02, 0.30 } }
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

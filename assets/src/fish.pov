// SPDX-License-Identifier: MIT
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
#declare F_Clamp = function(a) { min(1, max(0, a)) }
#declare F_Step = function(a, b, x) { pow(F_Clamp((x - a) / (b - a)), 2) * (3 - 2 * F_Clamp((x - a) / (b - a))) }
#declare NU = 36;   // scales along the body
#declare NV = 30;   // scales around it
#declare F_Cell = function(a) { a - floor(a) }
// the scales are largest at mid body and smaller towards the head and the tail: the
// position along the body is stretched there before it is cut into columns
#declare F_Warp = function(u) { u + 0.33 * 0.78 / (2 * pi) * sin(2 * pi * (u - 0.22) / 0.78) }
// the columns of scales lean back towards the belly, as the rows of a real fish do
#declare F_SU = function(u, v) { F_Warp(u) * NU + 0.1 * v * NV }
#declare F_SV = function(u, v) { v * NV + 0.5 * floor(F_SU(u, v)) }
// where the scales show: none on the head, fading in behind the gill cover, giving way to the fin's rays at the tail root
#declare F_Scaled = function(u) { F_Clamp((u - 0.215) / 0.04) * F_Clamp((0.985 - u) / 0.06) }
// the free rear edge of each scale: an arc bulging towards the tail
#declare F_Arc = function(fu, fv) { fu + 0.62 * pow(2 * fv - 1, 2) }
#declare F_ArcAt = function(u, v) { F_Arc(F_Cell(F_SU(u, v)), F_Cell(F_SV(u, v))) }
// how far a point lies in front of the free edge of the scale it shows (0 at the edge): past
// the rear edge of its own cell's scale it shows the next column's scale, half a row offset
#declare F_DOf = function(a) { 1 - a + (a > 1) }
#declare F_D = function(u, v) { F_DOf(F_ArcAt(u, v)) }
#declare F_Col = function(u, v) { floor(F_SU(u, v)) + (F_ArcAt(u, v) > 1) }
// random values per scale, from its column and row
#declare F_IdOf = function(c, v, k) { F_Clamp(0.5 + 1.6 * f_noise3d(c * 1.73 + k, floor(v * NV + 0.5 * c) * 1.31 + 0.17, 0.5 + 4 * k) - 0.8) }
#declare F_ScaleId2 = function(u, v) { F_IdOf(F_Col(u, v), v, 7.3) }
// each scale is a rounded plate, raised behind its free edge, tilted a little its own way, so that
// the flank breaks the light into scales that flash as the body bends
#declare F_PlateOf = function(d, c, v, fv) {
  0.6 * F_Step(0.0, 0.45, d) + 0.9 * (F_IdOf(c, v, 0.31) - 0.5) * (fv - 0.5) + 0.5 * (F_IdOf(c, v, 7.3) - 0.5) * F_Clamp(d)
}
#declare F_PlateAt = function(u, v, c) { F_PlateOf(F_D(u, v), c, v, F_Cell(v * NV + 0.5 * c)) }
#declare F_Plate = function(u, v) { F_Scaled(u) * F_PlateAt(u, v, F_Col(u, v)) }
#declare N_Scales = normal { function { F_Plate(x, y) } 0.045 accuracy 0.0006 }
// the edge of the gill cover: a curve a fifth of the way back, bowing backwards at mid height
#declare F_GillAt = function(v) { 0.165 + 0.050 * pow(cos(2 * pi * v), 2) }
#declare F_Gill = function(u, v) { exp(-pow((u - F_GillAt(v)) / 0.007, 2)) * (0.3 + 0.7 * pow(cos(2 * pi * v), 2)) }
// the gill cover stands a little proud of the body behind it
#declare N_Head = normal { function { F_Step(0.0, 0.018, F_GillAt(y) + 0.006 - x) * (0.3 + 0.7 * pow(cos(2 * pi * y), 2)) } 0.15 accuracy 0.0006 }
// the mouth: a short dark cleft from the tip of the snout, a little below the middle
#declare F_Mouth = function(u, v) { exp(-pow((sin(2 * pi * v) + 0.22) / 0.06, 2)) * (1 - F_Clamp((u - 0.018) / 0.030)) }
// the lateral line: a row of small pores along the flank, one per scale
#declare F_Lateral = function(u, v) {
  exp(-pow((sin(2 * pi * v) - 0.12 + 0.25 * pow(u - 0.45, 2)) / 0.030, 2)) * pow(max(0, 1 - 2 * abs(F_Cell(F_Warp(u) * NU) - 0.55) * 3.5), 2) * F_Scaled(u)
}

#declare BodyFinish = finish { diffuse 0.74 specular 0.06 roughness 0.02 reflection { 0.0, 0.03 } }

// the fins: uv on a fin is x = across the fin (along its base), y = from the root (0) to the free edge (1).
// Rays run from root to edge and fork once towards it; between them the thin membrane
// clears, more so towards the edge, and ends in a thin, crisp margin just short of the ray tips.
#declare F_RayT = function(u, n) { F_Cell(u * n) - 0.5 }
#declare F_Ray = function(u, v, n, b) {
  exp(-pow((abs(F_RayT(u, n)) - 0.19 * F_Step(b, b + 0.25, v)) / (0.11 - 0.05 * v), 2))
}
// a thin membrane glows with the light it lets through from all sides
#declare FinFinish = finish { diffuse 0.62, 0.50 emission 0.20 specular 0.08 roughness 0.02 }
#declare FinRoot = rgb <0.74, 0.22, 0.035>;
#declare FinRay = rgb <0.70, 0.18, 0.025>;

// the tail root: the stalk's thin blade wears the fin's colour and rays, which start on the
// flank over the last scales, so stalk and fin meet with no edge. Across the blade the
// angle around the body gives the height, as the fin's position across its root does.
#declare TailRays = 19;
#declare BladeEnd = 1.05;   // where fish.py ends the body's blade inside the tail fin (S_END)
#declare F_BladeA = function(v) { F_Clamp(0.5 + 0.5 * sin(2 * pi * v) / 0.97) }
#declare T_TailRoot =
texture {
  // past the tail root the blade clears over the fin, which has the same colour, so its end leaves no line
  pigment { function { F_Step(1.0, BladeEnd, x) } color_map { [0 FinRoot] [1 FinRoot transmit 1] } }
  finish { FinFinish }
}
texture {
  pigment {
    function { F_Ray(F_BladeA(y), 0, TailRays, 0.5) * F_Step(0.90, 0.99, x) * (1 - F_Step(1.0, BladeEnd, x)) }
    color_map { [0 rgbt <FinRay.red, FinRay.green, FinRay.blue, 1>] [1 rgbt <FinRay.red, FinRay.green, FinRay.blue, 0.45>] }
  }
  finish { FinFinish }
}

// how bright a scale is across it: a brighter centre, darker towards its free edge and its covered front
#declare F_SheenOf = function(d) { F_Step(0.06, 0.30, d) * (1 - 0.45 * F_Step(0.55, 1.1, d)) }
#declare P_Body = pigment {
  function { 0.5 + 0.5 * sin(2 * pi * y) * (1 - 0.85 * F_Clamp((x - 0.82) / 0.18)) }     // 0 belly .. 1 back; even at the tail root
  color_map {
    [0.00 rgb <0.90, 0.68, 0.36>]
    [0.16 rgb <0.90, 0.50, 0.15>]
    [0.40 rgb <0.80, 0.24, 0.025>]
    [0.72 rgb <0.60, 0.10, 0.010>]
    [1.00 rgb <0.38, 0.05, 0.005>]
  }
}
#declare T_Skin =
texture {
  pigment { P_Body }
  normal { average normal_map { [1 N_Scales] [1 N_Head] } }
  finish { BodyFinish }
}
// the head is smooth and a little more golden
texture {
  pigment {
    function { 1 - F_Clamp((x - 0.12) / 0.10) }
    color_map { [0 rgbt <0.90, 0.42, 0.10, 1>] [1 rgbt <0.90, 0.42, 0.10, 0.75>] }
  }
  finish { BodyFinish }
}
// each scale: a brighter, metallic centre that mirrors the light, some scales more than others
texture {
  pigment {
    function { F_Scaled(x) * F_SheenOf(F_D(x, y)) * (0.55 + 0.45 * F_ScaleId2(x, y)) }
    color_map { [0.0 rgbt <1.0, 0.58, 0.18, 1>] [1.0 rgbt <1.0, 0.62, 0.24, 0.78>] }
  }
  normal { N_Scales }
  finish { diffuse 0.70 specular 0.20 roughness 0.006 metallic 0.7 reflection { 0.015, 0.06 metallic 0.8 } }
}
// darker rims along the free edges of the scales, the gill cover, the mouth and the lateral line
texture {
  pigment {
    function { max(max(0.11 * F_Scaled(x) * exp(-pow(F_D(x, y) / 0.05, 2)), 0.12 * F_Gill(x, y)), max(0.9 * F_Mouth(x, y), 0.45 * F_Lateral(x, y))) }
    color_map { [0 rgbt <0.40, 0.08, 0.01, 1>] [1 rgbt <0.22, 0.035, 0.005, 0.25>] }
  }
  finish { BodyFinish }
}
// a faint, large mottling of the colour
texture {
  pigment {
    bozo turbulence 0.5 scale <0.12, 0.18, 1>
    color_map { [0 rgbt <0.50, 0.10, 0.02, 0.88>] [0.45 rgbt <0.50, 0.10, 0.02, 1>] [0.7 rgbt <1, 0.60, 0.20, 1>] [1 rgbt <1, 0.60, 0.20, 0.92>] }
  }
  finish { BodyFinish }
}
#declare T_Body = texture {
  function { F_Step(0.93, 1.0, x) }
  texture_map { [0 T_Skin] [1 T_TailRoot] }
}

// ---------------------------------------------------------------- fins
#macro FinTexture(Rays, Root, Branch, Clear)
  // 0 at the root, where the fin grows out of the body and has its colour, .. 1 at the free edge
  #local F_Out = function(v) { F_Clamp((v - Root) / 0.30) }
  // the margin: between the rays it ends a little short of their tips
  #local F_Margin = function(u, v) { 0.994 - 0.010 * (1 - F_Ray(u, v, Rays, Branch)) }
  #local F_Cut = function(u, v) { F_Clamp((v - F_Margin(u, v)) / 0.004) }
  texture {
    pigment {
      function { max(F_Cut(x, y), 0.96 * F_Out(y) * (1 - 0.25 * F_Step(F_Margin(x, y) - 0.03, F_Margin(x, y), y))) }
      color_map {
        [0.00 rgbt <FinRoot.red, FinRoot.green, FinRoot.blue, 0.00>]
        [0.15 rgbt <0.82, 0.27, 0.040, Clear * 0.25>]
        [0.45 rgbt <0.88, 0.32, 0.055, Clear * 0.60>]
        [0.96 rgbt <0.96, 0.44, 0.130, Clear * 0.90>]
        [0.999 rgbt <0.96, 0.44, 0.130, Clear * 0.90>]
        [1.00 rgbt <1.00, 0.60, 0.300, 1.00>]
      }
    }
    finish { FinFinish }
  }
  texture {
    pigment {
      function { F_Ray(x, y, Rays, Branch) * F_Out(y + 0.12) * (1 - F_Cut(x, y)) }
      color_map { [0 rgbt <FinRay.red, FinRay.green, FinRay.blue, 1>] [1 rgbt <FinRay.red, FinRay.green, FinRay.blue, 0.25>] }
    }
    normal { function { F_Ray(x, y, Rays, Branch) } 0.10 accuracy 0.001 }
    finish { FinFinish }
  }
#end
#declare T_Tail = FinTexture(TailRays, 0.30, 0.50, 0.56)
#declare T_Dorsal = FinTexture(15, 0.06, 0.45, 0.56)
#declare T_Paired = FinTexture(10, 0.06, 0.40, 0.58)

// ---------------------------------------------------------------- eyes
// a large black pupil in a golden iris, under a clear, wet cornea that mirrors the light,
// set in a rim of skin
#declare EyeR = 0.036;
#macro Eye(C, D)
  union {
    sphere { 0, EyeR
      pigment {
        gradient z scale 2 * EyeR translate -EyeR
        color_map {
          [0.00 rgb <0.003, 0.003, 0.003>] [0.085 rgb <0.003, 0.003, 0.003>]
          [0.093 rgb <0.22, 0.13, 0.03>] [0.11 rgb <0.64, 0.46, 0.13>] [0.15 rgb <0.74, 0.54, 0.17>]
          [0.20 rgb <0.50, 0.30, 0.07>] [0.24 rgb <0.25, 0.10, 0.02>] [0.30 rgb <0.60, 0.20, 0.03>] [1.00 rgb <0.70, 0.22, 0.03>]
        }
      }
      // fine radial streaks in the iris
      normal { radial 0.06 frequency 40 rotate x * 90 }
      finish { diffuse 0.7 specular 0.05 roughness 0.05 }
    }
    sphere { 0, EyeR * 1.06
      pigment { rgbf <1, 1, 1, 1> }
      finish { diffuse 0 specular 0.6 roughness 0.002 reflection { 0.02, 0.30 } }
    }
    // the rim of skin around the eye
    torus { EyeR * 0.84, EyeR * 0.13
      rotate x * 90
      translate -z * EyeR * 0.52
      pigment { rgb <0.74, 0.30, 0.06> }
      finish { BodyFinish }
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

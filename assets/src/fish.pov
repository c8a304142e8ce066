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
  area_light x * 9, y * 9, 3, 3 adaptive 1 jitter circular orient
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
// light from the water surface and the room all around: bright above, dim below, where the
// gravel and the wooden table under the bowl give it back warm
sphere { 0, 200 hollow no_image
  pigment { gradient y color_map { [0 rgb <0.050, 0.045, 0.034>] [0.5 rgb <0.15, 0.17, 0.155>] [1 rgb <0.40, 0.40, 0.37>] } scale 400 translate -200 }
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
// the scales are largest at mid body and smaller towards the head and the tail stalk: the
// position along the body is stretched there before it is cut into columns
#declare F_Warp = function(u) { u + 0.42 * 0.78 / (2 * pi) * sin(2 * pi * (u - 0.22) / 0.78) }
// and around the body they are smallest along the belly and a little smaller along the back
// than on the flank; a slow wobble keeps the rows from lying like a print
#declare F_WarpV = function(v) { v + 0.45 / (2 * pi) * sin(2 * pi * (v - 0.75)) + 0.22 / (4 * pi) * sin(4 * pi * (v - 0.75)) }
#declare F_Wob = function(u, v) { 0.05 * sin(23 * u + 7 * sin(9 * v)) + 0.04 * sin(37 * v + 5 * sin(13 * u)) }
#declare F_VN = function(u, v) { F_WarpV(v) * NV + 0.6 * F_Wob(v, u) }
// the columns of scales lean back towards the belly, as the rows of a real fish do
#declare F_SU = function(u, v) { F_Warp(u) * NU + 0.1 * v * NV + F_Wob(u, v) }
#declare F_SV = function(u, v) { F_VN(u, v) + 0.5 * floor(F_SU(u, v)) }
// where the scales show: none on the head, fading in behind the gill cover, giving way to the fin's rays at the tail root
// (smoothly, so the scales' relief has no kink along a line across the flank where they begin)
#declare F_Scaled = function(u) { F_Step(0.215, 0.29, u) * F_Step(0.985, 0.925, u) }
// the free rear edge of each scale: an arc bulging towards the tail
#declare F_Arc = function(fu, fv) { fu + 0.62 * pow(2 * fv - 1, 2) }
#declare F_ArcAt = function(u, v) { F_Arc(F_Cell(F_SU(u, v)), F_Cell(F_SV(u, v))) }
// how far a point lies in front of the free edge of the scale it shows (0 at the edge): past
// the rear edge of its own cell's scale it shows the next column's scale, half a row offset
#declare F_DOf = function(a) { 1 - a + (a > 1) }
#declare F_D = function(u, v) { F_DOf(F_ArcAt(u, v)) }
#declare F_Col = function(u, v) { floor(F_SU(u, v)) + (F_ArcAt(u, v) > 1) }
// random values per scale, from its column and row
#declare F_IdOf = function(c, vn, k) { F_Clamp(0.5 + 1.6 * f_noise3d(c * 1.73 + k, floor(vn + 0.5 * c) * 1.31 + 0.17, 0.5 + 4 * k) - 0.8) }
#declare F_ScaleId2 = function(u, v) { F_IdOf(F_Col(u, v), F_VN(u, v), 7.3) }
// each scale is a small mirror: a gently domed plate behind its free edge, tilted a little its own
// way, and neighbouring scales lean together in patches, so the flank flashes in patches that
// move over it as the body bends
#declare F_PlateOf = function(d, c, vn, fv) {
  0.035 * F_Step(0.0, 0.6, d) + 0.5 * (F_IdOf(c, vn, 0.31) - 0.5) * (fv - 0.5) + 0.35 * (F_IdOf(c, vn, 7.3) - 0.5) * F_Clamp(d)
}
#declare F_PlateAt = function(u, v, c) { F_PlateOf(F_D(u, v), c, F_VN(u, v), F_Cell(F_VN(u, v) + 0.5 * c)) }
#declare F_Plate = function(u, v) { F_Scaled(u) * F_PlateAt(u, v, F_Col(u, v)) }
// patches of scales that lean together: a slow, smooth swell across the flank, made of waves
// (the noise function's value kinks on its lattice planes, which a relief this fine shows as lines)
#declare F_Patch = function(u, v) {
  F_Scaled(u) * (0.5 + 0.24 * sin(2 * pi * (2.3 * u + 0.35 * sin(2 * pi * 1.7 * v) + 0.13)) * sin(2 * pi * (1.9 * v + 0.4 * sin(2 * pi * 3.1 * u)))
                 + 0.13 * sin(2 * pi * (5.3 * u - 3.7 * v)))
}
// the steps between the plates are kept low, so their edges stay faint, and the slow lean of
// whole patches carries most of the flashing. A pattern's value wraps outside 0..1, which
// would cut a sharp line along the level where it does, so the sum is kept well inside.
#declare N_Relief = normal { function { 0.25 + 0.06 * F_Plate(x, y) + 0.55 * F_Patch(x, y) } 0.26 accuracy 0.0006 }
// each scale is a small flat mirror with a tilt of its own: a slope across it, chosen per scale
// from a ring of directions and strengths. A normal_map picks it by the scale's number, so
// the tilt changes from scale to scale without a step in any relief (a step would show every
// edge as a line); the flashes come from the light, not from drawn outlines. Across the body
// the slope wraps along the belly's underside, which the camera never sees.
#macro N_Tilt(A, B)
  function { 0.5 + 0.4 * A * (x - 0.5) + 0.4 * B * (F_Cell(y + 0.25) - 0.5) } 0.9 accuracy 0.001
#end
#declare N_Flat = normal { function { 0.5 } 0 }
#declare N_Tilts = normal {
  function { F_IdOf(F_Col(x, y), F_VN(x, y), 3.7) }
  normal_map {
    [0.00 N_Tilt(1.0, 0.1)] [0.17 N_Tilt(0.4, 0.9)] [0.33 N_Tilt(-0.7, 0.6)] [0.50 N_Tilt(-0.9, -0.3)]
    [0.67 N_Tilt(-0.2, -1.0)] [0.83 N_Tilt(0.6, -0.6)] [1.00 N_Tilt(0.2, 0.2)]
  }
}
// none on the head: the tilts fade in with the scales
#declare N_ScaleTilt = normal { function { F_Scaled(x) } normal_map { [0 N_Flat] [1 N_Tilts] } }
#declare N_Scales = normal { average normal_map { [1 N_Relief] [1 N_ScaleTilt] } }
// the edge of the gill cover: a curve a fifth of the way back, bowing backwards at mid height
#declare F_GillAt = function(v) { 0.160 + 0.050 * pow(cos(2 * pi * v), 2) }
#declare F_GillSide = function(v) { 0.25 + 0.75 * pow(cos(2 * pi * v), 2) }
// the gill cover is a thin plate lying over the body: a rounded rise to its rim, which stands a
// little proud of the skin behind it, with no groove cut in
// the lips: a soft rounded rim of the skin itself round the mouth at the very front of the head
// (the body's front pole), and the mouth's dark opening inside them
#declare F_Lip = function(u) { exp(-pow((u - 0.0070) / 0.0065, 2)) }
#declare F_Opening = function(u) { 1 - F_Step(0.0020, 0.0055, u) }
#declare N_Head = normal { function { F_Step(0.0, 0.010, F_GillAt(y) + 0.004 - x) * F_Step(-0.05, 0.0, F_GillAt(y) - x - 0.06) * F_GillSide(y) + 0.30 * F_Lip(x) } 0.06 accuracy 0.0008 }
// the soft shadow the rim casts on the skin just behind it
#declare F_GillShade = function(u, v) { F_Step(-0.001, 0.003, u - F_GillAt(v)) * exp(-pow((u - F_GillAt(v)) / 0.016, 2)) * F_GillSide(v) }
// the cover itself, a little lighter and more golden than the skin
#declare F_Cover = function(u, v) { (1 - F_Step(-0.004, 0.002, u - F_GillAt(v))) * F_Step(0.07, 0.12, u) }
// the corner of the mouth: a short, soft crease running back from the lips
#declare F_Mouth = function(u, v) { 0.55 * exp(-pow((sin(2 * pi * v) + 0.30) / 0.06, 2)) * F_Step(0.030, 0.014, u) * F_Step(0.006, 0.012, u) }
// the lateral line: a row of small pores along the flank, one per scale
#declare F_Lateral = function(u, v) {
  exp(-pow((sin(2 * pi * v) - 0.12 + 0.25 * pow(u - 0.45, 2)) / 0.030, 2)) * pow(max(0, 1 - 2 * abs(F_Cell(F_Warp(u) * NU) - 0.55) * 3.5), 2) * F_Scaled(u)
}

// Shine: 1 on the body, less on the slender tail stalk, whose narrow back would otherwise
// carry the highlight as one pale streak
#macro BodyFinish(Shine) finish { diffuse 0.74 specular 0.10 * Shine roughness 0.015 reflection { 0.01 * Shine, 0.04 * Shine } } #end
// the layers laid over the skin only tint it: a layer's highlight and reflection are added even
// where it is clear, so only the skin itself and the scales' mirror carry them
#declare TintFinish = finish { diffuse 0.74 specular 0 reflection { 0 } }

// the fins: uv on a fin is x = across the fin (along its base), y = from the root (0) to the free edge (1).
// Rays run from root to edge, wavering a little; each forks once at a height of its own, into
// branches that spread unevenly. Between them the thin membrane clears towards the edge, which
// is soft and a little ragged, ending between the rays short of their tips.
// the rays are not evenly spaced: the position across the fin is warped before it is cut into
// rays (always forwards, so no two rays cross); fish.py warps it the same way (ray_warp)
#declare F_RayW = function(u) { u + 0.010 * sin(2 * pi * 3 * u) + 0.006 * sin(2 * pi * 7 * u) + 0.004 * sin(2 * pi * 13 * u) }
#declare F_RayId = function(u, n) { f_noise3d(floor(F_RayW(u) * n) * 1.37 + 0.4, 3.1, 0.7) }
#declare F_RayT = function(u, v, n) { F_Cell(F_RayW(u) * n + 0.18 * v * (f_noise3d(u * n * 0.7, v * 3, 1.9) - 0.5)) - 0.5 }
#declare F_Ray = function(u, v, n, b) {
  exp(-pow((abs(F_RayT(u, v, n)) - (0.12 + 0.14 * F_RayId(u, n)) * F_Step(b - 0.15 + 0.35 * F_RayId(u, n), b + 0.10 + 0.35 * F_RayId(u, n), v)) / (0.10 - 0.05 * v), 2))
}
// a thin membrane glows with the light it lets through from all sides
#declare FinFinish = finish { diffuse 0.62, 0.55 emission 0.18 specular 0.06 roughness 0.03 }
#declare FinRoot = rgb <0.80, 0.30, 0.050>;
#declare FinRay = rgb <0.56, 0.13, 0.020>;

// the tail root: the stalk's thin blade wears the fin's colour and rays, which start on the
// flank over the last scales, so stalk and fin meet with no edge. Across the blade the
// angle around the body gives the height, as the fin's position across its root does.
#declare TailRays = 14;
#declare BladeEnd = 1.05;   // where fish.py ends the body's blade inside the tail fin (S_END)
#declare F_BladeA = function(v) { F_Clamp(0.5 + 0.5 * sin(2 * pi * v) / 0.97) }
#declare T_TailRootTint =
texture {
  pigment { FinRoot }
  finish { FinFinish }
}
texture {
  pigment {
    function { F_Ray(F_BladeA(y), 0, TailRays, 0.5) * F_Step(0.90, 0.99, x) }
    color_map { [0 rgbt <FinRay.red, FinRay.green, FinRay.blue, 1>] [1 rgbt <FinRay.red, FinRay.green, FinRay.blue, 0.45>] }
  }
  finish { FinFinish }
}
// past the tail root the blade clears over the fin, which has the same colour: it takes no
// light of its own there (no highlight, no glow), so where it ends no line shows
#declare T_Clear = texture { pigment { rgbt <1, 1, 1, 1> } finish { ambient 0 emission 0 diffuse 0 specular 0 } }
#declare T_TailRoot = texture {
  function { F_Step(1.0, BladeEnd - 0.01, x) }
  texture_map { [0 T_TailRootTint] [1 T_Clear] }
}

// how bright a scale is across it: a brighter centre, a little darker towards its free edge
#declare F_SheenOf = function(d) { (0.25 + 0.75 * F_Step(0.0, 0.30, d)) * (1 - 0.30 * F_Step(0.55, 1.0, d)) }
// from the belly (0) to the back (1); even at the tail root
#declare F_Up = function(u, v) { 0.5 + 0.5 * sin(2 * pi * v) * (1 - 0.85 * F_Clamp((u - 0.82) / 0.18)) }
#declare P_Body = pigment {
  function { F_Up(x, y) }
  color_map {
    [0.00 rgb <0.97, 0.76, 0.56>]
    [0.12 rgb <0.96, 0.64, 0.30>]
    [0.28 rgb <0.92, 0.50, 0.10>]
    [0.45 rgb <0.88, 0.37, 0.040>]
    [0.60 rgb <0.80, 0.24, 0.020>]
    [0.78 rgb <0.62, 0.11, 0.010>]
    [1.00 rgb <0.44, 0.05, 0.006>]
  }
}
#declare F_EdgeOf = function(u, v) { F_Scaled(u) * F_Clamp(1.5 * F_IdOf(F_Col(u, v), F_VN(u, v), 9.1) - 0.25) * (0.2 + 0.8 * F_Clamp(0.5 + 1.8 * (f_noise3d(u * 17, v * 11, 2.2) - 0.5))) }
#macro SkinTexture(Shine)
texture {
  pigment { P_Body }
  normal { average normal_map { [1 N_Scales] [1.2 N_Head] } }
  BodyFinish(Shine)
}
// each scale: a metallic centre that mirrors the light, some scales more than others, and
// whole patches more than others; golden on the flank, paler on the belly
texture {
  pigment {
    function { F_Scaled(x) * F_SheenOf(F_D(x, y)) * F_Clamp(0.12 + 0.50 * F_ScaleId2(x, y) + 0.75 * (F_Patch(x, y) / F_Clamp(F_Scaled(x) + 0.001) - 0.5)) }
    color_map { [0.0 rgbt <1.0, 0.70, 0.30, 1>] [1.0 rgbt <1.0, 0.76, 0.40, 0.58>] }
  }
  normal { N_Scales }
  finish { diffuse 0.70 specular 0.25 * Shine roughness 0.006 metallic 0.8 reflection { 0.02 * Shine, 0.08 * Shine metallic 0.8 } }
}
// the gill cover: a touch lighter and more golden, with a soft shadow under its rim
texture {
  pigment {
    function { F_Cover(x, y) }
    color_map { [0 rgbt <1.0, 0.62, 0.22, 1>] [1 rgbt <1.0, 0.62, 0.22, 0.91>] }
  }
  finish { TintFinish }
}
texture {
  pigment {
    function { F_GillShade(x, y) }
    color_map { [0 rgbt <0.40, 0.10, 0.02, 1>] [1 rgbt <0.40, 0.10, 0.02, 0.72>] }
  }
  finish { TintFinish }
}
// the lips a little paler than the skin they grow from, and the dark mouth between them
texture {
  pigment {
    function { F_Lip(x) }
    color_map { [0 rgbt <1.0, 0.70, 0.44, 1>] [1 rgbt <1.0, 0.70, 0.44, 0.56>] }
  }
  finish { TintFinish }
}
texture {
  pigment {
    function { F_Opening(x) }
    color_map { [0 rgbt <0.16, 0.045, 0.025, 1>] [1 rgbt <0.16, 0.045, 0.025, 0.12>] }
  }
  finish { TintFinish }
}
// each scale a shade of its own: a little deeper or lighter than its neighbours
texture {
  pigment {
    function { 0.5 + F_Scaled(x) * (F_IdOf(F_Col(x, y), F_VN(x, y), 5.1) - 0.5) }
    color_map { [0 rgbt <0.50, 0.12, 0.02, 0.86>] [0.5 rgbt <0.7, 0.3, 0.08, 1>] [1 rgbt <1.0, 0.78, 0.42, 0.88>] }
  }
  finish { TintFinish }
}
// the scales' edges: a faint darker rim at the free edge and a soft shade on the scale it
// overlaps, strong on some scales and missing on others, and coming and going in patches,
// so they show as an irregular trace rather than a net; and the lateral line
texture {
  pigment {
    function { max(max(F_EdgeOf(x, y) * (1 + 0.7 * F_Step(0.65, 0.30, F_Up(x, y))) * (0.22 * exp(-pow(F_D(x, y) / 0.10, 2)) + 0.16 * exp(-pow((1 - F_D(x, y)) / 0.20, 2))), 0.30 * F_Lateral(x, y)), 0.45 * F_Mouth(x, y)) }
    color_map { [0 rgbt <0.40, 0.08, 0.01, 1>] [1 rgbt <0.22, 0.035, 0.005, 0.25>] }
  }
  finish { TintFinish }
}
// the belly's silvery layer under the skin: it scatters the light it gets from all around, so
// the belly stays pale gold to cream even in its own shade
texture {
  pigment {
    function { F_Step(0.42, 0.06, F_Up(x, y)) }
    color_map { [0 rgbt <1.0, 0.64, 0.35, 1>] [1 rgbt <1.0, 0.64, 0.35, 0.35>] }
  }
  finish { diffuse 0.80 emission 0.20 specular 0 reflection { 0 } }
}
// a faint, large mottling of the colour
texture {
  pigment {
    bozo turbulence 0.5 scale <0.12, 0.18, 1>
    color_map { [0 rgbt <0.50, 0.10, 0.02, 0.90>] [0.45 rgbt <0.50, 0.10, 0.02, 1>] [0.7 rgbt <1, 0.60, 0.20, 1>] [1 rgbt <1, 0.60, 0.20, 0.93>] }
  }
  finish { TintFinish }
}
#end
#declare T_Skin = SkinTexture(1)
#declare T_StalkSkin = SkinTexture(0.25)

#declare T_Body = texture {
  function { select(x - 0.93, 0.5 * F_Step(0.76, 0.90, x), 0.5 + 0.5 * F_Step(0.93, 1.0, x)) }
  texture_map { [0 T_Skin] [0.5 T_StalkSkin] [1 T_TailRoot] }
}

// ---------------------------------------------------------------- fins
// Rays, Root, Branch, Clear, RayClear as below; RayCol the rays' colour; Vary how unevenly
// thick the membrane is across the fan; FoldK how strongly its folds show
#macro FinTexture(Rays, Root, Branch, Clear, RayClear, RayCol, Vary, FoldK)
  // 0 at the root, where the fin grows out of the body and has its colour, .. 1 at the free edge
  #local F_Out = function(v) { F_Clamp((v - Root) / 0.30) }
  // the margin: a little ragged, and between the rays it ends short of their tips
  #local F_Margin = function(u, v) { 0.992 - 0.004 * (1 - F_Ray(u, v, Rays, Branch)) - 0.010 * f_noise3d(u * 2 * Rays, 0.5, 4.1) - 0.008 * f_noise3d(u * 11 * Rays, 1.5, 2.3) }
  // the membrane thins out over its last tenth, so the edge is soft and frays into the water
  #local F_Cut = function(u, v) { F_Step(-0.09, 0.0, v - F_Margin(u, v)) }
  // soft folds of the membrane: broad bands across the fan, a little darker or lighter
  #local F_Fold = function(u, v) { 0.5 + 0.5 * sin(2 * pi * (2.4 * F_RayW(u) + 0.25 * v + 0.12 * sin(5.1 * u + 1.3))) }
  // the membrane is thicker in some sectors of the fan than in others, and thickest along its
  // leading rays: broad, soft patches of a little more colour between clearer ones
  #local F_Thick = function(u, v) {
    F_Clamp(0.30 + 1.3 * sin(2 * pi * (1.1 * F_RayW(u) + 0.6 * v + 0.3)) * sin(2 * pi * (0.7 * u - 0.9 * v + 0.15)) + 0.50 * (u - 0.5))
  }
  texture {
    pigment {
      function { max(F_Cut(x, y), 0.96 * F_Out(y)) }
      color_map {
        [0.00 rgbt <FinRoot.red, FinRoot.green, FinRoot.blue, 0.00>]
        [0.15 rgbt <0.86, 0.31, 0.050, Clear * 0.35>]
        [0.45 rgbt <0.92, 0.40, 0.080, Clear * 0.75>]
        [0.96 rgbt <0.95, 0.50, 0.150, Clear>]
        [1.00 rgbt <0.98, 0.62, 0.260, 1.00>]
      }
    }
    finish { FinFinish }
  }
  // the thicker patches
  texture {
    pigment {
      function { F_Thick(x, y) * F_Out(y + 0.15) * (1 - F_Cut(x, y)) }
      color_map { [0 rgbt <0.90, 0.38, 0.08, 1>] [1 rgbt <0.84, 0.30, 0.05, 1 - Vary>] }
    }
    finish { FinFinish }
  }
  texture {
    pigment {
      function { F_Ray(x, y, Rays, Branch) * F_Out(y + 0.12) * (1 - F_Cut(x, y)) * (1 - 0.55 * F_Step(0.80, 1.0, y)) }
      color_map { [0 rgbt <RayCol.red, RayCol.green, RayCol.blue, 1>] [1 rgbt <RayCol.red, RayCol.green, RayCol.blue, RayClear>] }
    }
    normal { function { F_Ray(x, y, Rays, Branch) } 0.10 accuracy 0.001 }
    finish { FinFinish }
  }
  texture {
    pigment {
      function { 0.5 + (F_Fold(x, y) - 0.5) * F_Out(y + 0.10) * (1 - F_Cut(x, y)) }
      color_map { [0 rgbt <1.0, 0.62, 0.30, 1 - 0.12 * FoldK>] [0.5 rgbt <0.7, 0.3, 0.08, 1>] [1 rgbt <0.45, 0.11, 0.02, 1 - 0.16 * FoldK>] }
    }
    finish { FinFinish }
  }
#end
#declare T_Tail = FinTexture(TailRays, 0.38, 0.50, 0.72, 0.26, FinRay, 0.10, 1)
#declare T_Dorsal = FinTexture(15, 0.06, 0.45, 0.64, 0.30, FinRay, 0.10, 1)
// the paired fins are the thinnest: their membrane clears the most, unevenly across the fan,
// their stiff rays stand out darker and deeper red, and their folds show the most
#declare T_Paired = FinTexture(8, 0.06, 0.55, 0.92, 0.22, rgb <0.40, 0.095, 0.018>, 0.55, 2.2)

// ---------------------------------------------------------------- eyes
// a large dark eye: the black pupil fills most of it, a narrow bronze-gold iris rings it, darker
// than the skin around it and never pale, and a clear domed cornea over both carries the
// window's small glint; the eyeball sits deep in a soft fold of skin, so no white shows
#declare EyeR = 0.040;
#macro Eye(C, D)
  union {
    sphere { 0, EyeR
      pigment {
        gradient z scale 2 * EyeR translate -EyeR
        color_map {
          // from the front pole backwards: pupil, a dark edge, the iris, its dark outer ring, then the hidden ball
          [0.000 rgb <0.004, 0.004, 0.005>] [0.118 rgb <0.006, 0.005, 0.005>]
          [0.128 rgb <0.12, 0.050, 0.008>] [0.140 rgb <0.34, 0.16, 0.022>] [0.152 rgb <0.42, 0.21, 0.030>]
          [0.164 rgb <0.28, 0.12, 0.016>] [0.176 rgb <0.08, 0.030, 0.006>] [0.195 rgb <0.07, 0.025, 0.006>]
          // past the iris the skin covers the eyeball, and meets the iris with a soft shadow
          [0.250 rgb <0.55, 0.17, 0.022>] [1.00 rgb <0.80, 0.29, 0.035>]
        }
      }
      // fine radial streaks in the iris
      normal { radial 0.05 frequency 48 rotate x * 90 }
      finish { diffuse 0.70 specular 0.03 roughness 0.05 }
    }
    // the cornea: a clear dome over the pupil and the iris
    intersection {
      sphere { -z * EyeR * 0.20, EyeR * 0.90 }
      plane { z, -EyeR * 0.62 }
      pigment { rgbf <1, 1, 1, 1> }
      finish { ambient 0 diffuse 0 specular 0.7 roughness 0.0012 reflection { 0.004, 0.012 } }
    }
    Reorient_Trans(-z, D)
    translate C
  }
#end

#include "fish_mesh.inc"

union {
  object { FishBody }
  // the tail fin's root lies almost in the plane of the tail stalk's thin blade: a shadow from
  // one on the other would speckle the root, and the translucent fin throws no shadow worth
  // seeing on the slender stalk
  object { FishTail no_shadow }
  object { FishDorsal }
  object { FishAnal }
  object { FishPecNear }
  object { FishPecFar }
  object { FishPelNear }
  object { FishPelFar }
  object { FishEyeNear }
  object { FishEyeFar }
}

/*
 * Corra: terrain models (type 46; type 35 derives from it) with their regions (kTerrain, 217),
 * and polar models (type 41) with their slices (kPolar, 218).
 *
 * A terrain region is a height profile (a kImage of 16s heights, W columns by H rows) over a
 * world plane given by three integer points: row end R, origin O and column end C; an
 * orientation flag; and image overlays. A model owns its regions and a region its profile and
 * overlays; destroying, disposing or cloning the model does so to all of them.
 *
 * A polar model is S slices of N points each; a slice has an integer centre and N point records
 * (kPolarPoint, radius first).
 *
 * Serialised payloads (little-endian, u8 version 1 first):
 *   terrain model: u8 suppression enabled, i32 suppressed value, u32 region count, the regions as
 *     nested objects (type 217);
 *   terrain region: three points (R, O, C) of three i32, u8 inverted, the profile as a nested
 *     kImage of 16s, u32 overlay count, the overlays as nested kImages;
 *   polar model: u32 slice count S, u32 points per slice N, the slices as nested objects (type
 *     218), each of N points;
 *   polar slice: centre as three i32, u32 point count, the radii as u32.
 */
#ifndef CORRA_MODELS_H
#define CORRA_MODELS_H

#include <corra/types.h>

/* One point of a polar slice: distance from the slice's centre. */
typedef struct {
    k32u radius;
} kPolarPoint;

CORRA_EXTERN_C_BEGIN

/* An empty terrain model of type 46 (no regions, suppression off, suppressed value k16S_NULL). */
kFx(kStatus) kTerrainModel_Construct(kTerrainModel* model);
/* As kTerrainModel_Construct, of type kTYPE_TERRAIN_MODEL (46) or kTYPE_TERRAIN_MODEL_ALT (35). */
kFx(kStatus) kTerrainModel_ConstructAs(kTerrainModel* model, kType type);
/* Appends a region, which the model takes over when this succeeds. */
kFx(kStatus) kTerrainModel_AddRegion(kTerrainModel model, kTerrain region);
kFx(kSize) kTerrainModel_RegionCount(kTerrainModel model);
/* Region `index`; null past the end. */
kFx(kTerrain) kTerrainModel_At(kTerrainModel model, kSize index);
/* Heights equal to `value` (compared as 32-bit) mark missing samples while `enabled` is true. */
kFx(kStatus) kTerrainModel_EnableSuppression(kTerrainModel model, kBool enabled, k32s value);
kFx(kBool) kTerrainModel_IsSuppressionEnabled(kTerrainModel model);
kFx(k32s) kTerrainModel_GetSuppressedValue(kTerrainModel model);

/* A region over the plane (rowEnd R, origin O, columnEnd C); `profile` (a kImage of pixel type 16s)
 * is taken over when this succeeds. */
kFx(kStatus) kTerrain_Construct(kTerrain* region, kImage profile, const kPoint3d32s* rowEnd,
    const kPoint3d32s* origin, const kPoint3d32s* columnEnd, kBool inverted);
/* The profile, owned by the region. */
kFx(kImage) kTerrain_GetProfile(kTerrain region);
kFx(kStatus) kTerrain_IsProfileInverted(kTerrain region, kBool* inverted);
/* The world plane in the order R, O, C; any output may be null. */
kFx(kStatus)
    kTerrain_GetWorldPlane(kTerrain region, kPoint3d32s* rowEnd, kPoint3d32s* origin, kPoint3d32s* columnEnd);
/* Appends an overlay image, which the region takes over when this succeeds. */
kFx(kStatus) kTerrain_AddOverlay(kTerrain region, kImage overlay);
kFx(kSize) kTerrain_OverlayCount(kTerrain region);
/* Overlay `index`; null past the end. */
kFx(kImage) kTerrain_OverlayAt(kTerrain region, kSize index);

/* A polar model of `sliceCount` slices of `pointsPerSlice` points, centres and radii 0. */
kFx(kStatus) kPolarModel_Construct(kPolarModel* model, kSize sliceCount, kSize pointsPerSlice);
kFx(kSize) kPolarModel_SliceCount(kPolarModel model);
kFx(kSize) kPolarModel_PointsPerSlice(kPolarModel model);
/* Slice `index`, owned by the model; null past the end. */
kFx(kPolar) kPolarModel_At(kPolarModel model, kSize index);

kFx(kStatus) kPolar_GetCenter(kPolar slice, kPoint3d32s* centre);
kFx(kStatus) kPolar_SetCenter(kPolar slice, const kPoint3d32s* centre);
kFx(kSize) kPolar_PointCount(kPolar slice);
/* Point `index` (a kPolarPoint, writable); null past the end. */
kFx(void*) kPolar_PointAt(kPolar slice, kSize index);

CORRA_EXTERN_C_END

#endif

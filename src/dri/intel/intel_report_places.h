// The places that the batch-flush report (INTEL_DEBUG=batch: "place:line:
// Batchbuffer flush with ...") and one debug-build check name for the
// driver's own flushes. They are fixed texts, the same in every build, and
// name no file of this tree: flushes asked for from elsewhere name their
// caller.
#ifndef VORN_DRI_INTEL_INTEL_REPORT_PLACES_H
#define VORN_DRI_INTEL_INTEL_REPORT_PLACES_H

struct intel_report_place {
  const char *file;
  int line;
};

// The batch's own: before commands for the other ring, and when full.
inline constexpr intel_report_place kFlushRingChange{"../intel/intel_batchbuffer", 123};
inline constexpr intel_report_place kFlushBatchFull{"../intel/intel_batchbuffer", 132};
// The draw loop's: before a primitive after blits on generation 6, before
// a primitive with under a quarter of the batch left, when the state does
// not fit the aperture, and after every draw with always-flush set.
inline constexpr intel_report_place kFlushDrawRingChange{"../intel/intel_batchbuffer.h", 123};
inline constexpr intel_report_place kFlushDrawSpace{"../intel/intel_batchbuffer.h", 132};
inline constexpr intel_report_place kFlushDrawAperture{"brw_draw.c", 374};
inline constexpr intel_report_place kFlushDrawAlways{"brw_draw.c", 403};
// Indirect state that no longer fits below the commands.
inline constexpr intel_report_place kFlushStateSpace{"brw_state_batch.c", 134};
// Query ends that wait for their result.
inline constexpr intel_report_place kFlushTimerQueryEnd{"brw_queryobj.c", 180};
inline constexpr intel_report_place kFlushOcclusionQueryEnd{"brw_queryobj.c", 188};
// A flush of the context's pending work, and the DRI2 flush of a drawable.
inline constexpr intel_report_place kFlushContext{"intel_context", 554};
inline constexpr intel_report_place kFlushScreen{"intel_screen", 114};
// The validated-bo list's limit, checked in builds with assertions.
inline constexpr intel_report_place kCheckValidatedBoLimit{"brw_state.h", 41};

#endif

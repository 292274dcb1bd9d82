// Start values shared by the endpoint searches.
#pragma once

namespace texcodec {

// Stands in for an error not measured yet: the previous pass of the line fit
// before the first, a palette mode the caller does not allow, and the running
// minimum of a one-at-a-time refinement candidate.
constexpr float kNoErrorYet = 10000000.0f;

// Start of the best error in a grid search, above every error colours and
// values in the nominal range can reach.
constexpr float kGridStartError = 128000.0f;

}  // namespace texcodec

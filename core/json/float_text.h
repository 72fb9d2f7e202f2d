#pragma once
// Single-precision numbers in JSON: each float written as its own shortest text.

namespace nurvo::json {

// The float's own shortest text (29.97, not 29.969999313354492), as the double the writer
// prints with those digits; a value that is not finite stays as it is (the writer prints null
// for it).
double shortest_float_as_double(float value);

}  // namespace nurvo::json

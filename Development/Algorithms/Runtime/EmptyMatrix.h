#pragma once

// MATLAB's [] as a type: selects the cleared constructor of a record and is the
// element type of cell arrays of empties.
struct EmptyMatrix
{
};

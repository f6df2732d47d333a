#pragma once

// Everything of the online engine's matrix runtime in one include.

#include "Algorithms/Runtime/Bsxfun.h"
#include "Algorithms/Runtime/CellArray.h"
#include "Algorithms/Runtime/Concat.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/EmptyMatrix.h"
#include "Algorithms/Runtime/Find.h"
#include "Algorithms/Runtime/IndexInterp.h"
#include "Algorithms/Runtime/MatlabAlgorithms_Eigen.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Algorithms/Runtime/Reductions.h"
#include "Algorithms/Runtime/SortSet.h"
#include "Algorithms/Runtime/StringTree.h"
#include "Algorithms/Runtime/XMat.h"
#include "Algorithms/Runtime/cube3d.h"

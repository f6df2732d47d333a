/*
 * Compares two matrices of records element by element with the record type's own IsEqual and
 * gathers a report of every mismatch. It returns false when the shapes or any elements differ.
 */
#pragma once

// Equality of two matrices of records within a tolerance, element by element,
// with one report tree per differing element.

#include <string>
#include <vector>

#include "Algorithms/Runtime/StringTree.h"
#include "Algorithms/Runtime/XMat.h"

template <typename S>
bool XMatStructIsEqual(const XMat<S>& left, const XMat<S>& right, std::vector<std::string>& report, double tol)
{
    // A shape mismatch stops at once with a single report line, so no element is compared.
    if (left.rows() != right.rows() || left.cols() != right.cols()) {
        report.push_back("Not same size. left = (" + std::to_string(left.rows()) + ", " + std::to_string(left.cols()) +
                         ") right = (" + std::to_string(right.rows()) + ", " + std::to_string(right.cols()) + ") ");
        return false;
    }
    bool equal = true;
    for (Eigen::Index r = 0; r < left.rows(); ++r)
        for (Eigen::Index c = 0; c < left.cols(); ++c) {
            // A fresh list for each element, so each report tree holds only that element's
            // differences.
            std::vector<std::string> differences;
            if (!S::IsEqual(left(r, c), right(r, c), differences, tol)) {
                report.push_back(StringTree::createStringTree(
                    "At idx = (" + std::to_string(r + 1) + ", " + std::to_string(c + 1) + ")", differences));
                // Scanning goes on after a mismatch, so the report lists every differing element
                // and not just the first.
                equal = false;
            }
        }
    return equal;
}

// Layers for cutting: the printed body cut into sheets of one thickness, each sheet's outline
// an SVG drawing in millimetres (cut lines, the body inside them), for a laser cutter.
#pragma once

#include <string>
#include <vector>

#include "host/print_file.h"

// The closed outlines of the body's cross-section at height z (millimetres), each a loop of
// x, y pairs with the body on its left (outer outlines counter-clockwise, holes clockwise).
std::vector<std::vector<double>> crossSection(const PrintTriangles& body, double z);

// Sheet k (from 1) spans heights (k - 1) * step to k * step above the body's lowest point and
// is cut along the cross-section halfway up it; it goes to OUTPUT's name without its
// extension and "-layer-NN.svg" (NN two digits or more). The paths written are put into
// *written. false with *error set when step is not positive or a file cannot be written.
bool writeContourLayers(const PrintTriangles& body, double step, const std::string& outputPath,
                        std::vector<std::string>* written, std::string* error);

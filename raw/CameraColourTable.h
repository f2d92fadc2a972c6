#pragma once
// The camera colour table (apple-colour.json), as far as finding a camera's
// entry again goes. Stand-in: entries keep only their make and model.

#include <map>
#include <string>

struct CameraColour {
    std::string make;
    std::string model;
};

struct CameraColourTable {
    std::map<std::string, CameraColour> cameras; // keyed make + "|" + model
};

// The table of that file, read on first use and kept for the process. A path
// that does not exist gives an empty table; a file that is not a JSON object
// throws std::runtime_error.
const CameraColourTable &cameraColours(const std::string &path);

// The entry named exactly make + "|" + model, or null.
const CameraColour *findCameraColour(const CameraColourTable &table, const std::string &make,
                                     const std::string &model);

#pragma once
// The resource folders and files the program reads beside its executable.
// A plain record: the document, the render engine and the motion document
// each keep their own copy.

#include <QString>

struct AppData {
    QString packs;       // film, paper and scanner packs
    QString appleColour; // camera colour data (apple-colour.json)
    QString lensfun;     // lens database
    QString camerasXml;  // camera database of the RAW library
    QString presets;     // built-in presets
};

// Each path joined to the executable's folder; nothing is checked for existence.
AppData makeAppData();

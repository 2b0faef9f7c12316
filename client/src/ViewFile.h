// The view file as the client saves and loads it: three serialised objects, the header text
// "TavinView1", a kArrayList labelled "Types" of k32s visualizer types, and a kArrayList
// labelled "DataItems" holding one data object per view. Reading checks all of it before
// anything is handed out, so a refused file changes nothing.
#ifndef TAVIN_VIEWFILE_H
#define TAVIN_VIEWFILE_H

#include <corra/types.h>
#include <vector>
#include <vexal/kVisualizer.h>

struct ViewFileView {
    kVisualizerType type;
    kObject data; // owned by whoever read it
};

enum class ViewFileStatus { kOk, kNotAViewFile, kInvalidData };

constexpr const char* kViewFileHeader = "TavinView1";
// A view file never holds more views than a mode has display slots.
constexpr kSize kMaxViewFileViews = 64;

// Reads a view file from `stream`. On kOk `views` holds every view in file order, each data
// object owned by the caller; otherwise `views` is empty and nothing is left allocated.
ViewFileStatus ViewFile_Read(kStream stream, std::vector<ViewFileView>& views);

#endif

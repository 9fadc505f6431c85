// Writing the dictionaries that composed content refers to: image XObjects
// with an optional soft mask.
#pragma once

#include <string>

#include "objects/obj.h"

class Pdf_File;

// A new image XObject dictionary: /Type /XObject /Subtype /Image, /Width,
// /Height, /Filter /<filter>, /ColorSpace /<colorSpace> when not empty
// (DeviceCMYK also gets /Decode [1 0 1 0 1 0 1 0]), /BitsPerComponent 8,
// /Interpolate true when asked, /Length 0.
Gf_DictR pdf_WriteImageObject(int width, int height, const std::string& colorSpace, const std::string& filter,
                              bool interpolate);

// Stores 8-bit samples (components per pixel: 1 DeviceGray, 3 DeviceRGB,
// 4 DeviceCMYK, otherwise no colour space) as a new Flate-compressed image
// XObject of file. An alpha plane of width x height bytes that is not 255
// everywhere becomes a DeviceGray /SMask image (created first). Returns the
// image's reference.
Gf_RefR pdf_CreateImageXObject(Pdf_File* file, const unsigned char* samples, unsigned length, int width, int height,
                               int components, const unsigned char* alpha);

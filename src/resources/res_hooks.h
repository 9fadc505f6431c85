// Loader hooks: how the take operations of the resource cache reach the
// loaders of the resource classes that other modules build.
//
// Each hook is one function, defined in a file of its own under
// src/resources/loaders/, that builds a resource of its class and runs the
// class's loader on it; the loader's module adds its sources to
// ds_resources (target_sources(ds_resources PRIVATE ...) in its cmake file).
//
// The take operations keep the caching, the loading set and the failure
// policy of each class; a hook only builds and loads.
#pragma once

#include <string>

#include "base/error.h"
#include "objects/obj.h"
#include "resources/res_mgr.h"

// Colour spaces: fills out, or returns the error record of a failed load
// (the colour-space loader).
// loaders/colorspace_loader.cpp
Gf_Error* pdf_HookLoadColorSpace(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object,
                                 Pdf_ColorSpaceR& out);

// Functions: a new loaded Pdf_Function; throws on failure.
// loaders/function_loader.cpp
Pdf_FunctionR pdf_HookLoadFunction(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object, int inputs,
                                   int outputs);

// Fonts: a new loaded Pdf_Font from the font dictionary; throws on failure.
// loaders/font_loader.cpp
Pdf_FontR pdf_HookLoadFont(Pdf_File* file, Pdf_ResourceManager* manager, Gf_DictR fontDict, bool flag);

// Font descriptors: a new loaded Pdf_FontDescriptor; throws on failure.
// loaders/font_loader.cpp
Pdf_FontDescriptorR pdf_HookLoadFontDescriptor(Pdf_File* file, Gf_ObjectR object, const std::string& fontName,
                                               const char* collection, bool flag1, bool flag2);

// CMaps: embedded (throws on failure), system (throws on failure) and the
// identity CMap of (vertical, bytes) built in memory.
// loaders/cmap_loader.cpp
Pdf_CMapR pdf_HookLoadEmbeddedCMap(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference);
Pdf_CMapR pdf_HookLoadSystemCMap(const std::string& name);
Pdf_CMapR pdf_HookMakeIdentityCMap(int vertical, int bytes);

// Tiling patterns: fills out, or returns the error record of a failed load.
// loaders/pattern_loader.cpp
Gf_Error* pdf_HookLoadPattern(Pdf_File* file, Pdf_ResourceManager* manager, Gf_RefR reference,
                              const std::string& name, Pdf_PatternR& out);

// Shadings: a new loaded Pdf_Shade; throws (a std::exception) on failure.
// loaders/shade_loader.cpp
Pdf_ShadeR pdf_HookLoadShade(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object,
                             const std::string& name);

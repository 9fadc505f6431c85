// Shadings: the seven PDF shading types, each turned at load time into a
// flat mesh of Gouraud triangles in shading space, and the rasteriser that
// draws such a mesh into a pixmap.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/geometry.h"
#include "objects/obj.h"
#include "resources/limits.h"
#include "resources/res_mgr.h"

class Gf_Pixmap;
class Pdf_File;

class Pdf_Shade : public Pdf_Resource {
public:
    static constexpr int kTableSize = 256;
    // Highest bit count of a mesh value the readers take.
    static constexpr int kMaxBits = 32;

    Pdf_Shade();
    ~Pdf_Shade() override;

    // Loads a shading dictionary, a shading stream or a shading pattern.
    // Throws PdfException on failure.
    void load(Pdf_File* file, Pdf_ResourceManager* cache, Gf_ObjectR object, const std::string& name);
    void loadShadeFromDict(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref);
    // Reads /Function and samples it over [t0, t1] into the function table.
    void loadShadeFunction(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, double t0, double t1);

    void loadType1Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict);
    void loadType2Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict);
    void loadType3Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict);
    void loadType4Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref);
    void loadType5Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref);
    void loadType6Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref);
    void loadType7Shade(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref);

    // /Decode of a mesh shading: the x and y ranges, then up to 8 value ranges.
    static void readDecodeArray(Gf_DictR dict, double& xmin, double& xmax, double& ymin, double& ymax,
                                double* mins, double* maxs, const char* message = "Syntax Error: No Decode key in Shade");

    // The bounding box mapped by the shading's matrix, then ctm; the no-box
    // value comes back unchanged.
    Gf_Rect deviceBounds(const Gf_Matrix& ctm) const;

    // Draws the mesh under matrix x ctm into dst (in the target space).
    // Null on success; the error record of a triangle with a coordinate that
    // is not finite.
    Gf_Error* render(const Gf_Matrix& ctm, Pdf_ColorSpaceR target, Gf_Pixmap* dst);

    // Values per mesh vertex after x and y.
    int valuesPerVertex() const;
    // Doubles of one triangle.
    int triangleSize() const { return 3 * (2 + valuesPerVertex()); }

    double axis[4] = {0, 0, 0, 0};
    Gf_Rect bbox{1, 1, -1, -1};
    Pdf_ColorSpaceR colorSpace;
    bool patternFlag = false;
    Gf_Matrix matrix;
    int32_t backgroundFlag = 0;
    float background[PDF_MAX_COLOR_COMPONENTS] = {};
    bool functionFlag = false;
    float functionTable[kTableSize][PDF_MAX_COLOR_COMPONENTS] = {};
    int32_t triangleCount = 0;
    int32_t meshCapacity = 0;
    std::vector<double> mesh;
    bool extend[2] = {false, false};
    double coords[6] = {0, 0, 0, 0, 0, 0};
    int32_t shadingType = 0;

private:
    int componentCount() const;
    // Throws when the mesh would grow past the byte budget with extra more values.
    void checkMeshRoom(size_t extra) const;
    // Decodes the mesh data of ref. Data is read in units of unitBytes, each
    // of which may add up to unitValues mesh values; data longer than the
    // mesh budget can take is refused while it decodes.
    void readStreamData(Pdf_File* file, Gf_RefR ref, std::vector<unsigned char>& data, int64_t unitBytes,
                        int64_t unitValues) const;
    // Bit counts of a mesh shading; 0 or above 32 throws.
    static int readBitCount(Gf_DictR dict, const char* key);
    void loadPatchMesh(Pdf_File* file, Pdf_ResourceManager* cache, Gf_DictR dict, Gf_RefR ref, bool tensor);
};

// Appends x, y and t to a mesh.
void appendVertex(std::vector<double>& mesh, double x, double y, double t);

#include "content/compose.h"

#include <cstddef>

#include "file/file.h"

Gf_DictR pdf_WriteImageObject(int width, int height, const std::string& colorSpace, const std::string& filter,
                              bool interpolate)
{
    Gf_DictR dict(true);
    dict.putName("Type", "XObject");
    dict.putName("Subtype", "Image");
    dict.putInt("Width", width);
    dict.putInt("Height", height);
    dict.putName("Filter", filter);
    if (!colorSpace.empty()) {
        if (colorSpace == "DeviceCMYK") {
            Gf_ArrayR decode(8);
            for (int i = 0; i < 4; ++i) {
                decode.pushInt(1);
                decode.pushInt(0);
            }
            dict.putItem("Decode", decode);
        }
        dict.putName("ColorSpace", colorSpace);
    }
    dict.putInt("BitsPerComponent", 8);
    if (interpolate) dict.putBool("Interpolate", true);
    dict.putInt("Length", 0);
    return dict;
}

Gf_RefR pdf_CreateImageXObject(Pdf_File* file, const unsigned char* samples, unsigned length, int width, int height,
                               int components, const unsigned char* alpha)
{
    std::string colorSpace;
    if (components == 1) colorSpace = "DeviceGray";
    else if (components == 3) colorSpace = "DeviceRGB";
    else if (components == 4) colorSpace = "DeviceCMYK";

    Gf_DictR dict = pdf_WriteImageObject(width, height, colorSpace, "FlateDecode", false);
    if (alpha && width > 0 && height > 0) {
        const size_t count = size_t(width) * size_t(height);
        bool opaque = true;
        for (size_t i = 0; i < count && opaque; ++i) opaque = alpha[i] == 255;
        if (!opaque) {
            Gf_DictR mask = pdf_WriteImageObject(width, height, "DeviceGray", "FlateDecode", false);
            Gf_RefR maskRef = file->addFlateStream(alpha, unsigned(count), mask);
            dict.putItem("SMask", maskRef);
        }
    }
    return file->addFlateStream(samples, length, dict);
}

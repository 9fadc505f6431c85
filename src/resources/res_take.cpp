// The take operations of the resource cache: look the key up, and on a miss
// build, load and cache the resource. Each keeps its class's failure policy;
// every take also fails (null, nothing cached, a warning) for a key that is
// already being loaded or a nesting deeper than PDF_MAX_NESTED_TAKES.
#include <exception>

#include "base/log.h"
#include "file/file.h"
#include "resources/colour/colorspace.h"
#include "resources/extgstate.h"
#include "resources/image.h"
#include "resources/properties.h"
#include "resources/res_hooks.h"
#include "resources/res_mgr.h"
#include "resources/xobject.h"

namespace {

// "Null ColorSpace is loaded for (%s)." key description.
std::string describeKey(Pdf_File* file, const Gf_ObjectR& key)
{
    // Empty handles and most direct objects are described by their type. A reference is resolved
    // and named by its name or by its array's first name, so 7 0 R pointing to [/Indexed ...]
    // gives "Ind-Indexed", and "Ind-" alone when neither applies or file is null.
    if (key.isEmpty()) return "ObjectType -1";
    switch (key.getType()) {
    case OBJ_NAME:
        return key.asName().toName();
    case OBJ_ARRAY:
        return "Array";
    case OBJ_REF: {
        std::string text = "Ind-";
        Gf_ObjectR resolved = file ? file->resolve(key) : Gf_ObjectR();
        if (resolved.asName()) {
            text += resolved.asName().toName();
        } else if (resolved.asArray() && resolved.asArray().getItem(0).asName()) {
            text += resolved.asArray().getItem(0).asName().toName();
        }
        return text;
    }
    default:
        return gf_Format("ObjectType %d", int(key.getType()));
    }
}

}  // namespace

Pdf_ColorSpaceR Pdf_ResourceManager::takeColorSpace(Pdf_File* file, Gf_ObjectR object)
{
    // The cache is searched before the scope opens, so a hit never touches the loading set. A slot
    // of another kind reads as a miss through the typed downcast.
    Pdf_ColorSpaceR found(findResource(object));
    if (found) return found;
    LoadScope scope(this, object);
    if (!scope.ok()) return Pdf_ColorSpaceR();
    Pdf_ColorSpaceR out;
    // No try here: an exception from the hook leaves this take, and the scope's destructor still
    // removes the key from the loading set.
    Gf_Error* err = pdf_HookLoadColorSpace(file, this, object, out);
    if (err) {
        GF_ERROR("%s", gf_FormatError(err).c_str());
        GF_ERROR("getColorSpace failed.");
        return Pdf_ColorSpaceR();
    }
    if (!out) {
        // A load that reports no error yet yields nothing goes to gf_Throw0 with the key's
        // description. If that call returns, the take still gives null and caches nothing.
        gf_Throw0("Pdf_ResourceManager::takeColorSpace", __FILE__, __LINE__, "Null ColorSpace is loaded for (%s).",
                  describeKey(file, object).c_str());
        return Pdf_ColorSpaceR();
    }
    insertResource(object, out);
    return out;
}

Pdf_FontR Pdf_ResourceManager::takeFont(Pdf_File* file, Gf_ObjectR fontObject, bool flag)
{
    // The whole body is guarded, lookup and resolve included, so any exception gives a null font
    // without a message. Unwinding ends the scope first.
    try {
        Pdf_FontR found(findResource(fontObject));
        if (found) return found;
        LoadScope scope(this, fontObject);
        if (!scope.ok()) return Pdf_FontR();
        Gf_DictR dict = file->resolve(fontObject).asDict();
        Pdf_FontR font = pdf_HookLoadFont(file, this, dict, flag);
        if (!font) return Pdf_FontR();
        insertResource(fontObject, font);
        return font;
    } catch (...) {
        return Pdf_FontR();
    }
}

Pdf_FunctionR Pdf_ResourceManager::takeFunction(Pdf_File* file, Gf_ObjectR object, int inputs, int outputs)
{
    Pdf_FunctionR found(findResource(object));
    if (found) return found;
    LoadScope scope(this, object);
    if (!scope.ok()) return Pdf_FunctionR();
    Pdf_FunctionR function;
    // Only the hook is guarded: any exception it throws becomes a warning and a null handle.
    try {
        function = pdf_HookLoadFunction(file, this, object, inputs, outputs);
    } catch (...) {
        GF_WARN("Failed to load function");
        return Pdf_FunctionR();
    }
    if (!function) return Pdf_FunctionR();
    insertResource(object, function);
    return function;
}

Pdf_ExtGStateR Pdf_ResourceManager::takeExtGState(Pdf_File* file, Gf_ObjectR object, const std::string& name)
{
    Pdf_ExtGStateR found(findResource(object));
    if (found) return found;
    LoadScope scope(this, object);
    if (!scope.ok()) return Pdf_ExtGStateR();
    Pdf_ExtGStateR state(new Pdf_ExtGState());
    // A true return from load is a failure: the take gives null, and the new state is deleted when
    // its only handle goes.
    if (state->load(file, this, object, name)) return Pdf_ExtGStateR();
    insertResource(object, state);
    return state;
}

Pdf_PropertiesR Pdf_ResourceManager::takeProperties(Pdf_File* file, Gf_ObjectR object, const std::string& name)
{
    Pdf_PropertiesR found(findResource(object));
    if (found) {
        // The first resource name it is found under names it in written content.
        if (found->name.empty()) found->name = name;
        return found;
    }
    LoadScope scope(this, object);
    if (!scope.ok()) return Pdf_PropertiesR();
    Pdf_PropertiesR properties(new Pdf_Properties());
    try {
        // An exception from load, such as "Type Invalid" for a /Type that is not a name, drops the
        // half-filled record and gives null without a message.
        properties->load(file, object, name);
    } catch (...) {
        return Pdf_PropertiesR();
    }
    insertResource(object, properties);
    return properties;
}

Pdf_ImageR Pdf_ResourceManager::takeImage(Pdf_File* file, Gf_RefR reference, const std::string& name)
{
    Pdf_ImageR found(findByRef(reference));
    if (found) return found;
    // The subtype is checked before the scope opens. A stream that is not /Subtype /Image, or not
    // a dictionary, gives null with no warning and never enters the loading set; findByRef above
    // has already thrown for an empty reference.
    Gf_DictR dict = file->resolve(reference).asDict();
    Gf_NameR subtype = dict ? dict.getResolved(file, "Subtype").asName() : Gf_NameR();
    if (!subtype || std::string(subtype.toName()) != "Image") return Pdf_ImageR();
    LoadScope scope(this, reference);
    if (!scope.ok()) return Pdf_ImageR();
    Pdf_ImageR image(new Pdf_Image());
    if (image->load(file, this, reference, name)) {
        GF_TRACE("Failed to load image %s\n", name.c_str());
        return Pdf_ImageR();
    }
    insertByRef(reference, image);
    return image;
}

Pdf_XObjectR Pdf_ResourceManager::takeXObject(Pdf_File* file, Gf_RefR reference, const std::string& name)
{
    Pdf_XObjectR found(findByRef(reference));
    if (found) return found;
    LoadScope scope(this, reference);
    if (!scope.ok()) return Pdf_XObjectR();
    Pdf_XObjectR form(new Pdf_XObject());
    // A form whose load fails gives null without a message, unlike the image's trace.
    if (form->load(file, this, reference, name)) return Pdf_XObjectR();
    insertByRef(reference, form);
    return form;
}

Pdf_PatternR Pdf_ResourceManager::takePattern(Pdf_File* file, Gf_RefR reference, const std::string& name)
{
    Pdf_PatternR found(findByRef(reference));
    if (found) return found;
    LoadScope scope(this, reference);
    if (!scope.ok()) return Pdf_PatternR();
    Pdf_PatternR pattern;
    // Either an error record or an empty pattern is a failure. A pattern whose cell selects this
    // same pattern reaches this scope again; that inner take fails with a warning, and the outer
    // load still completes.
    if (pdf_HookLoadPattern(file, this, reference, name, pattern) || !pattern) return Pdf_PatternR();
    insertByRef(reference, pattern);
    return pattern;
}

Pdf_ShadeR Pdf_ResourceManager::takeShade(Pdf_File* file, Gf_ObjectR object, const std::string& name)
{
    Pdf_ShadeR found(findResource(object));
    if (found) return found;
    LoadScope scope(this, object);
    if (!scope.ok()) return Pdf_ShadeR();
    Pdf_ShadeR shade;
    try {
        shade = pdf_HookLoadShade(file, this, object, name);
    } catch (const std::exception& e) {
        GF_WARN("Failed to load Shade resource with error: %s", e.what());
        return Pdf_ShadeR();
    }
    if (!shade) return Pdf_ShadeR();
    insertResource(object, shade);
    return shade;
}

Pdf_FontDescriptorR Pdf_ResourceManager::takeFontDescriptor(Pdf_File* file, Gf_ObjectR object,
                                                            const std::string& fontName, const char* collection,
                                                            bool flag1, bool flag2)
{
    Pdf_FontDescriptorR found(findResource(object));
    if (found) return found;
    LoadScope scope(this, object);
    if (!scope.ok()) return Pdf_FontDescriptorR();
    // The descriptor hook takes no manager, and nothing is caught here, so a throw from the hook
    // leaves this take.
    Pdf_FontDescriptorR descriptor = pdf_HookLoadFontDescriptor(file, object, fontName, collection, flag1, flag2);
    if (!descriptor) return Pdf_FontDescriptorR();
    insertResource(object, descriptor);
    return descriptor;
}

Pdf_CMapR Pdf_ResourceManager::takeEmbeddedCMap(Pdf_File* file, Gf_RefR reference)
{
    Pdf_CMapR found(findByRef(reference));
    if (found) return found;
    LoadScope scope(this, reference);
    if (!scope.ok()) return Pdf_CMapR();
    // No catch: the hook throws on failure and that leaves this take; a null result caches
    // nothing.
    Pdf_CMapR cmap = pdf_HookLoadEmbeddedCMap(file, this, reference);
    if (!cmap) return Pdf_CMapR();
    insertByRef(reference, cmap);
    return cmap;
}

Pdf_CMapR Pdf_ResourceManager::takeSystemCMap(const std::string& cmapName)
{
    // System CMaps are looked up by name directly in byName, which also holds colour spaces by
    // name. A slot of another kind reads as null here and is overwritten by the store below.
    auto it = byName.find(cmapName);
    if (it != byName.end()) {
        Pdf_CMapR found(it->second);
        if (found) return found;
    }
    LoadScope scope(this, cmapName);
    if (!scope.ok()) return Pdf_CMapR();
    Pdf_CMapR cmap;
    try {
        // Any exception from the system-CMap loader gives null without a message.
        cmap = pdf_HookLoadSystemCMap(cmapName);
    } catch (...) {
        return Pdf_CMapR();
    }
    if (!cmap) return Pdf_CMapR();
    byName[cmapName] = cmap;
    return cmap;
}

Pdf_CMapR Pdf_ResourceManager::takeIdentityCMap(int vertical, int bytes)
{
    // Identity CMaps are built in memory from (vertical, bytes) alone, and the hook reads nothing
    // from the file, so no loading scope is opened. A key whose slot is null is built again.
    const std::pair<int, int> key(vertical, bytes);
    auto it = identityCMaps.find(key);
    if (it != identityCMaps.end()) {
        Pdf_CMapR found(it->second);
        if (found) return found;
    }
    Pdf_CMapR cmap = pdf_HookMakeIdentityCMap(vertical, bytes);
    if (!cmap) return Pdf_CMapR();
    identityCMaps[key] = cmap;
    return cmap;
}

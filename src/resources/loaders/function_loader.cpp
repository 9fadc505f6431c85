// Function loading hook of the resource cache.
#include "resources/function/function.h"
#include "resources/res_hooks.h"

Pdf_FunctionR pdf_HookLoadFunction(Pdf_File* file, Pdf_ResourceManager* manager, Gf_ObjectR object, int inputs,
                                   int outputs)
{
    // A new function is loaded for the given input and output counts and returned as load leaves
    // it.
    Pdf_FunctionR function(new Pdf_Function());
    function->load(file, manager, object, inputs, outputs);
    return function;
}

// Article threads of a document: one Pdf_Thread per entry of the catalog's
// /Threads, each holding its first bead (page and rectangle).
#pragma once

#include <vector>

#include "base/geometry.h"
#include "objects/obj.h"

class Pdf_File;

struct Pdf_Bead {
    Gf_ObjectR page;  // the bead's /P when it is a reference
    Gf_Rect rect{};   // the bead's /R
};

struct Pdf_Thread {
    int beadCount = 0;
    std::vector<Pdf_Bead> beads;
    Pdf_File* file = nullptr;
};

struct Pdf_ThreadList {
    int count = 0;
    std::vector<Pdf_Thread> threads;
};

// Reads the catalog's /Threads into list.
void loadArticleThreads(Pdf_ThreadList& list, Pdf_File* file);
// Reads the first bead of one thread dictionary.
void loadThreadBeads(Pdf_Thread& thread, Gf_DictR threadDict, Pdf_File* file);

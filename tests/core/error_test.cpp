/*
 * Checks error text handling. PdfException keeps a message of any length, while gf_Format cuts its
 * result at 2047 characters. Successive gf_Throw0 calls return the same error record, which cuts
 * the function name to 255 characters, stores the message with its '%' intact and holds code 1.
 * gf_FormatError lays out message, line, function and file. A LogCapture sees warnings raised
 * through GF_WARN.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "support/log_capture.h"

TEST(Errors, FormattingGrowsCutsAndKeepsPercentSigns)
{
    EXPECT_EQ(PdfException(std::string(1000, 'x')).message().size(), 1000u);
    std::string long3000(3000, 'y');
    // A 3000-character argument comes back as 2047 characters, while the exception built from the
    // same format keeps all 3000.
    EXPECT_EQ(gf_Format("%s", long3000.c_str()).size(), 2047u);
    PdfException e("%s", long3000.c_str());
    EXPECT_EQ(std::string(e.what()).size(), 3000u);

    Gf_Error* a = gf_Throw0("f1", "file1", 1, "%s", "first");
    Gf_Error* b = gf_Throw0(std::string(300, 'n').c_str(), "obj_dict", 33, "%s", "100% wrong");
    // Both calls hand back one shared record, so the second call overwrites what the first stored.
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::string(b->function).size(), 255u);
    EXPECT_STREQ(b->message, "100% wrong");
    EXPECT_EQ(b->code, 1);

    Gf_Error* c = gf_Throw0("Gf_Dict::putItem", "obj_dict", 33, "%s", "typecheck in Dict::PutItem");
    EXPECT_EQ(gf_FormatError(c), "\n typecheck in Dict::PutItem at line 33 (Gf_Dict::putItem : obj_dict)");
}

TEST(Errors, LogCaptureSeesWarnings)
{
    LogCapture cap;
    GF_WARN("Lexical error (unexpected '%c')", ')');
    EXPECT_TRUE(cap.contains("Lexical error (unexpected ')')"));
}

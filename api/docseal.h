/* DocSeal: seals a PDF document. The host sets the look of a file-attachment
 * annotation and of up to three watermark lines through the setters, then
 * calls docSeal, which attaches a file to the first page with the MD5 digest
 * of a custom-data string and saves the document encrypted with AES-128
 * (empty user password, random owner password, no permissions).
 *
 * The settings are process-wide and keep their values from one docSeal call
 * to the next. One thread at a time may use the library. Texts are in the
 * code set of the process's locale (UTF-8 in the "C" locale). */
#ifndef DOCSEAL_API_DOCSEAL_H
#define DOCSEAL_API_DOCSEAL_H

#if defined(__GNUC__)
#define DOCSEAL_EXPORT __attribute__((visibility("default")))
#else
#define DOCSEAL_EXPORT
#endif

/* Results of docSeal. */
#define DOCSEAL_OK 0
#define DOCSEAL_ERR_LOAD (-1000)       /* the input does not open, not even by a repair */
#define DOCSEAL_ERR_PAGES (-1001)      /* the page list of the document does not load */
#define DOCSEAL_ERR_ATTACHMENT (-1002) /* the attachment is not a readable regular file */
#define DOCSEAL_ERR_SAVE (-1003)       /* saving the output document failed */
#define DOCSEAL_ERR_SEAL (-1004)       /* the document could not be sealed (PNG, first page, engine failure) */

#ifdef __cplusplus
extern "C" {
#endif

DOCSEAL_EXPORT void setAnnotLocateX(int value);
DOCSEAL_EXPORT void setAnnotLocateY(int value);
DOCSEAL_EXPORT void setAnnotWidth(int value);
DOCSEAL_EXPORT void setAnnotHeight(int value);
/* The bytes of path as they are; an empty path turns the picture off. */
DOCSEAL_EXPORT void setAnnotPngImagePath(const char* path);
/* An empty text turns its line off. */
DOCSEAL_EXPORT void setTitleText(const char* text);
DOCSEAL_EXPORT void setTitleTypeface(const char* text);
DOCSEAL_EXPORT void setTitleLocateX(int value);
DOCSEAL_EXPORT void setTitleLocateY(int value);
DOCSEAL_EXPORT void setRow1Text(const char* text);
DOCSEAL_EXPORT void setRow1Typeface(const char* text);
DOCSEAL_EXPORT void setRow1LocateX(int value);
DOCSEAL_EXPORT void setRow1LocateY(int value);
DOCSEAL_EXPORT void setRow2Text(const char* text);
DOCSEAL_EXPORT void setRow2Typeface(const char* text);
DOCSEAL_EXPORT void setRow2LocateX(int value);
DOCSEAL_EXPORT void setRow2LocateY(int value);

/* Returns DOCSEAL_OK or one of the DOCSEAL_ERR_ codes; on any error no
 * output file is created. */
DOCSEAL_EXPORT int docSeal(const char* inputPdf, const char* outputPdf, const char* attachFile,
                           const char* customData);

#ifdef __cplusplus
}
#endif

#endif

/* PNG input for the benchmark (outside the timing). */
#ifndef ANCHORS_STB_PNG_H
#define ANCHORS_STB_PNG_H

#ifdef __cplusplus
extern "C" {
#endif

/* RGBA bytes (straight alpha), or NULL when the data is no PNG it can read.
 * Free with anchors_free_png. */
unsigned char* anchors_load_png_rgba(const unsigned char* data, int len, int* width, int* height);
void anchors_free_png(unsigned char* pixels);

#ifdef __cplusplus
}
#endif

#endif

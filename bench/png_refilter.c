/* Writes an 8-bit RGB PNG picture again the way paint programs write theirs: each scanline
 * with the filter type that suits it best (libspng's encoder choosing among all five, as
 * libpng does), zlib level 6; or, with "paeth", every scanline Paeth-filtered.  The pixels
 * stay the same; only the file's bytes change, so that decoding it takes the work of undoing
 * real filters.
 *
 * usage: png_refilter IN.png OUT.png [filtered|paeth]
 * build: cc -O2 -o png_refilter bench/png_refilter.c -lspng   (needs libspng-dev)
 */
#include <spng.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void* read_file(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL || fseek(file, 0, SEEK_END) != 0) return NULL;
  const long end = ftell(file);
  if (end < 0 || fseek(file, 0, SEEK_SET) != 0) return NULL;
  void* bytes = malloc((size_t)end);
  if (bytes == NULL || fread(bytes, 1, (size_t)end, file) != (size_t)end) return NULL;
  fclose(file);
  *size = (size_t)end;
  return bytes;
}

static int fail(const char* what, int code) {
  fprintf(stderr, "png_refilter: %s: %s\n", what, code ? spng_strerror(code) : "failed");
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 ||
      (argc == 4 && strcmp(argv[3], "filtered") != 0 && strcmp(argv[3], "paeth") != 0)) {
    fprintf(stderr, "usage: png_refilter IN.png OUT.png [filtered|paeth]\n");
    return 2;
  }
  const int filters = argc == 4 && strcmp(argv[3], "paeth") == 0 ? SPNG_FILTER_CHOICE_PAETH
                                                                 : SPNG_FILTER_CHOICE_ALL;
  size_t in_size = 0;
  void* in = read_file(argv[1], &in_size);
  if (in == NULL) return fail(argv[1], 0);

  spng_ctx* decoder = spng_ctx_new(0);
  struct spng_ihdr ihdr;
  size_t image_size = 0;
  int code = spng_set_png_buffer(decoder, in, in_size);
  if (!code) code = spng_get_ihdr(decoder, &ihdr);
  if (!code && (ihdr.bit_depth != 8 || ihdr.color_type != SPNG_COLOR_TYPE_TRUECOLOR))
    return fail("not an 8-bit RGB picture", 0);
  if (!code) code = spng_decoded_image_size(decoder, SPNG_FMT_RGB8, &image_size);
  unsigned char* image = code ? NULL : malloc(image_size);
  if (!code && image == NULL) return fail("memory", 0);
  if (!code) code = spng_decode_image(decoder, image, image_size, SPNG_FMT_RGB8, 0);
  if (code) return fail(argv[1], code);

  spng_ctx* encoder = spng_ctx_new(SPNG_CTX_ENCODER);
  ihdr.interlace_method = SPNG_INTERLACE_NONE;
  code = spng_set_option(encoder, SPNG_ENCODE_TO_BUFFER, 1);
  if (!code) code = spng_set_option(encoder, SPNG_IMG_COMPRESSION_LEVEL, 6);
  if (!code) code = spng_set_option(encoder, SPNG_FILTER_CHOICE, filters);
  if (!code) code = spng_set_ihdr(encoder, &ihdr);
  if (!code)
    code = spng_encode_image(encoder, image, image_size, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t out_size = 0;
  void* out = code ? NULL : spng_get_png_buffer(encoder, &out_size, &code);
  if (code || out == NULL) return fail(argv[2], code);

  FILE* file = fopen(argv[2], "wb");
  if (file == NULL || fwrite(out, 1, out_size, file) != out_size || fclose(file) != 0)
    return fail(argv[2], 0);
  free(out);
  free(image);
  free(in);
  spng_ctx_free(encoder);
  spng_ctx_free(decoder);
  return 0;
}

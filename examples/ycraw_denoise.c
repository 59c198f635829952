/* ycraw_denoise W H IN.ycraw OUT.ycraw: denoises a raw YC stream (frames of
   W x H pixels, each three little-endian int16 values Y, Cb, Cr) at the
   default settings, through libnoctavel's streaming calls. Build it with
     cc ycraw_denoise.c $(pkg-config --cflags --libs noctavel) -o ycraw_denoise
   (on a little-endian machine the file's bytes are the library's pixels). */
#include <noctavel.h>
#include <stdio.h>
#include <stdlib.h>

static int fail(const char* what) {
  fprintf(stderr, "ycraw_denoise: %s: %s\n", what, noctavel_last_error());
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: ycraw_denoise W H IN.ycraw OUT.ycraw\n");
    return 2;
  }
  const int w = atoi(argv[1]), h = atoi(argv[2]);
  FILE* in = fopen(argv[3], "rb");
  FILE* out = fopen(argv[4], "wb");
  if (in == NULL || out == NULL) {
    perror("ycraw_denoise");
    return 1;
  }
  noctavel_format format;
  noctavel_stream* stream;
  if (noctavel_format_init(&format, w, h, NOCTAVEL_PIXEL_YC) != NOCTAVEL_OK ||
      noctavel_stream_create(&format, NULL, &stream) != NOCTAVEL_OK) {
    return fail("create");
  }
  const size_t bytes = (size_t)w * h * 6;
  /* One buffer serves both ways: the stream keeps a copy of what it needs. */
  noctavel_image image = {{malloc(bytes)}, {(ptrdiff_t)w * 6}};
  int ended = 0;
  while (!ended) {
    const size_t got = fread(image.data[0], 1, bytes, in);
    if (got == bytes) {
      if (noctavel_stream_push(stream, &image) != NOCTAVEL_OK) return fail("push");
    } else if (got == 0) {
      noctavel_stream_flush(stream);
      ended = 1;
    } else {
      fprintf(stderr, "ycraw_denoise: %s ends inside a frame\n", argv[3]);
      return 1;
    }
    /* Each frame comes out once the frames after it that it needs are in. */
    noctavel_status status;
    while ((status = noctavel_stream_receive(stream, &image, NULL)) == NOCTAVEL_OK) {
      fwrite(image.data[0], 1, bytes, out);
    }
    if (status < 0) return fail("receive");
  }
  noctavel_stream_destroy(stream);
  free(image.data[0]);
  fclose(in);
  return fclose(out) == 0 ? 0 : 1;
}

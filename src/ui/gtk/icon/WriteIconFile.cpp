// Writes the application icon, as the GTK binding draws it, into a Windows
// icon file: the Windows build's resource MAINICON is the same picture.
// The file is kept in the sources, so the Windows build needs no drawing
// library; run this again (CMake target win32_icon) when the picture changes.
//
// Usage: WriteIconFile <output.ico>. Exits 1 when the icon cannot be drawn
// or the file cannot be written.
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "ui/gtk/AppIcon.hpp"

namespace {

void PutU16(std::vector<unsigned char>& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value & 0xFF));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

void PutU32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
  }
}

// One image of 32 bits per pixel: the colour image as a bottom-up BGRA
// bitmap (its header counts the mask's rows too) followed by the mask of
// one bit per pixel, set where the picture is fully transparent.
std::vector<unsigned char> IconFile(GdkPixbuf* picture) {
  const int side = gdk_pixbuf_get_width(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const bool has_alpha = gdk_pixbuf_get_has_alpha(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);

  const std::uint32_t mask_stride = static_cast<std::uint32_t>(((side + 31) / 32) * 4);
  const std::uint32_t image_size = static_cast<std::uint32_t>(side * side * 4);
  const std::uint32_t mask_size = mask_stride * static_cast<std::uint32_t>(side);
  const std::uint32_t header_size = 40;
  const std::uint32_t data_offset = 6 + 16;

  std::vector<unsigned char> out;
  PutU16(out, 0);  // reserved
  PutU16(out, 1);  // an icon, not a cursor
  PutU16(out, 1);  // one image
  out.push_back(static_cast<unsigned char>(side));
  out.push_back(static_cast<unsigned char>(side));
  out.push_back(0);  // no palette
  out.push_back(0);
  PutU16(out, 1);   // planes
  PutU16(out, 32);  // bits per pixel
  PutU32(out, header_size + image_size + mask_size);
  PutU32(out, data_offset);

  PutU32(out, header_size);
  PutU32(out, static_cast<std::uint32_t>(side));
  PutU32(out, static_cast<std::uint32_t>(side * 2));
  PutU16(out, 1);
  PutU16(out, 32);
  PutU32(out, 0);  // BI_RGB
  PutU32(out, image_size + mask_size);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);
  PutU32(out, 0);

  std::vector<unsigned char> mask(mask_size, 0);
  for (int row = side - 1; row >= 0; --row) {
    const int mask_row = side - 1 - row;
    for (int column = 0; column < side; ++column) {
      const guchar* pixel = pixels + row * stride + column * channels;
      const unsigned char alpha = has_alpha ? pixel[3] : 0xFF;
      out.push_back(pixel[2]);
      out.push_back(pixel[1]);
      out.push_back(pixel[0]);
      out.push_back(alpha);
      if (alpha == 0) {
        mask[static_cast<std::size_t>(mask_row) * mask_stride + column / 8] |=
            static_cast<unsigned char>(0x80 >> (column % 8));
      }
    }
  }
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: WriteIconFile <output.ico>\n", stderr);
    return 1;
  }
  GdkPixbuf* picture = ui::gtk::NewAppIcon();
  if (picture == nullptr) {
    std::fputs("WriteIconFile: the icon cannot be drawn\n", stderr);
    return 1;
  }
  const std::vector<unsigned char> bytes = IconFile(picture);
  g_object_unref(picture);
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "WriteIconFile: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

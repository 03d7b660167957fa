#ifdef VEDA_STAGE_FRAGMENT
// Subpixel text: the second output is the per-channel blend factor.
layout(location = 0, index = 0) out vec4 fs_out;
layout(location = 0, index = 1) out vec4 fs_blend;
void main() {
  vec4 c = fs_premul();
  if (lcd_cov.w == 0.0) {
    fs_out = c;
    fs_blend = vec4(c.a);
    return;
  }
  float e = params.w;
  float mean = pow((lcd_cov.x + lcd_cov.y + lcd_cov.z) / 3.0, e);
  if (mean < 1e-5) {
    fs_out = vec4(0.0);
    fs_blend = vec4(0.0);
    return;
  }
  vec3 k = pow(lcd_cov.rgb, vec3(e)) / mean;
  fs_out = vec4(c.rgb * k, c.a);
  fs_blend = vec4(c.a * k, c.a);
}
#endif

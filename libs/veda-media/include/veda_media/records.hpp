#pragma once
// veda_media is media playback: native video surfaces, the video player, audio decoding for
// formats the platform player cannot read, and the poster and frame timing records. It sits
// on rizo_zozod, veda_staging, veda_gpu, zevo_zovi and platform.

namespace veda_media {}  // namespace veda_media

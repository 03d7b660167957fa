#pragma once
// A spring described by duration (the undamped period, seconds) and bounce.
namespace dovu_diradi::spring {

struct Spring {
  float duration = 0;
  float bounce = 0;

  // Stops the program unless 0 < duration < 10000 and -1 < bounce < 1.
  static Spring make(float duration, float bounce);
  // The same construction under the designers' name.
  static Spring smooth(float duration, float bounce);
  Spring with_duration(float new_duration) const;

  bool operator==(const Spring&) const = default;
};

}  // namespace dovu_diradi::spring

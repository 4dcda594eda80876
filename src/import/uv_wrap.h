#pragma once

// Texture coordinates that repeat an image: a face is shifted by whole
// repeats so that its coordinates fall in 0 to 1, as the renderer samples
// one copy of the image without wrapping.

namespace stripconv {

// Shifts u and v of the face's three corners each by a whole number; false
// when the face spans more than one repeat on either axis, and then leaves
// that axis unshifted for the caller to clamp.
bool WrapFaceUv(double u[3], double v[3]);

}  // namespace stripconv

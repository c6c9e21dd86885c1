// The codec information component as the audio file uses it: created for one question and
// released again, so that a component installed or removed meanwhile is always seen.
#include "audiofile/audio_layout.h"
#include "audiofile/korvel_audio_file.h"
#include "korvel/comptr.h"

extern "C" {
// Same scheme as the library's own identifiers, in a kind of their own (0x03, 0x04): the
// component lives outside the library.
const CLSID CLSID_KorvelCodecInfo = {
    0x4B560301u, 0x3000, 0x4B52, {0x80, 0x4B, 0x6F, 0x72, 0x76, 0x65, 0x6C, 0x03}};
const IID IID_IKorvelCodecInfo = {
    0x4B560401u, 0x3000, 0x4B52, {0x80, 0x4B, 0x6F, 0x72, 0x76, 0x65, 0x6C, 0x04}};
}

namespace korvel {

using namespace audio_layout;

UnitGeometry CodecComponentGeometry(int32_t mode) {
  ComPtr<IKorvelCodecInfo> info;
  HRESULT hr = CreateInstance(CLSID_KorvelCodecInfo, info);
  if (FAILED(hr) || !info) return UnitGeometry{};
  ULONG descriptor = 0;
  hr = info->GetUnitDescriptor(mode, &descriptor);
  if (FAILED(hr)) return UnitGeometry{};
  UnitGeometry geometry;
  geometry.unit_size = static_cast<int32_t>((descriptor & kCodecDescriptorSizeMask) * 8 + 8);
  geometry.units_per_block = static_cast<int32_t>(kCodecInfoSoundArea) / geometry.unit_size;
  return geometry;
}

UnitGeometry CKorvelAudioFile::Geometry() {
  return codec_ == 1 ? SoundUnitGeometry(codec_, mode_) : CodecComponentGeometry(mode_);
}

}  // namespace korvel

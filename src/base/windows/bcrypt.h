#pragma once
// The few bcrypt calls behind hashing and random bytes, declared by hand like win32.h. bcrypt
// is part of every supported Windows, so it is linked rather than looked up.
#include <cstdint>

extern "C" {
__declspec(dllimport) long __stdcall BCryptOpenAlgorithmProvider(void** algorithm, const wchar_t* id,
                                                                 const wchar_t* implementation, unsigned long flags);
__declspec(dllimport) long __stdcall BCryptCreateHash(void* algorithm, void** hash, unsigned char* object,
                                                      unsigned long objectSize, unsigned char* secret,
                                                      unsigned long secretSize, unsigned long flags);
__declspec(dllimport) long __stdcall BCryptHashData(void* hash, unsigned char* input, unsigned long size,
                                                    unsigned long flags);
__declspec(dllimport) long __stdcall BCryptFinishHash(void* hash, unsigned char* output, unsigned long size,
                                                      unsigned long flags);
__declspec(dllimport) long __stdcall BCryptDestroyHash(void* hash);
__declspec(dllimport) long __stdcall BCryptGenRandom(void* algorithm, unsigned char* buffer, unsigned long size,
                                                     unsigned long flags);
}

namespace vn::win32 {

constexpr unsigned long kUseSystemPreferredRng = 0x2;

}  // namespace vn::win32

/*
 * Puts the simulated kernel back into its starting state between tests: dispatcher, pool failure
 * injection and poison byte, processor features, registry handles, OS version, IRQL, lock tracking
 * and hooks.
 */
#include <KernelTestApi.h>

#include "KernelInternal.h"
#include "Verifier.h"

namespace Platform::Kernel {

void ResetKernel()
{
    Internal::ResetDispatcher();
    Internal::ResetPoolFailures();
    SetPoolPoisonByte(kPoolPoisonByte);
    Internal::ShowAllProcessorFeatures();
    Internal::ResetRegistryHandles();
    SetOsVersion(NTDDI_WIN10);
    Internal::SetCurrentIrql(PASSIVE_LEVEL);
    Internal::ForgetSpinLocksHeld();
    Internal::ResetLockOrder();
    SetCompletionHook(nullptr);
    SetClearEventHook(nullptr);
}

}  // namespace Platform::Kernel

// Pins under the verifier: a pin's bag and its filter's pin list are guarded by the filter's
// control mutex, which the pin shares and the layer holds around the minidriver's Create, Close
// and state changes; the pin list walks and the stream entry points stop at the wrong IRQL.
#include <KernelTestApi.h>
#include <KernelVerifierApi.h>
#include <KsHostApi.h>
#include <KsPinHandle.h>
#include <gtest/gtest.h>
#include <ksmedia.h>

#include <functional>
#include <string>
#include <vector>

#include "KernelTestFixture.h"

using Platform::Kernel::BugCheckInfo;
using Platform::Kernel::ExpectBugCheck;
using Platform::Kernel::UserProcess;
using Platform::Ks::FilterHandle;
using Platform::Ks::PinHandle;
using Platform::Ks::PnpRequest;

namespace {

// Pool tag for every eight-byte item that the minidriver and the tests allocate and put into bags;
// the same tag is needed again when such an item is freed with ExFreePoolWithTag.
constexpr ULONG kTag = Platform::Kernel::MakeTag("KsPv");
// Reference string for the filter factory created in Start; SetUp finds the device interface by
// the audio category together with this string.
constexpr char16_t kReference[] = u"PINVERIFIER";

// What the minidriver found in its dispatches: whether the filter's control mutex was held, and
// whether the bag and the pin list could be used without taking it again.
struct PinDriverState
{
    // Names of the dispatches in which adding an item to the pin's bag succeeded, in call order;
    // the first test compares this exact sequence.
    std::vector<std::string> heldIn;
    // Dispatches in which the allocation or the bag add failed; the first test expects this to
    // stay empty.
    std::vector<std::string> notHeldIn;
    // Child pin count for the pin's own id, read only during Create.
    ULONG countInCreate = 0;
};

// A function-local static, so the state exists before the driver loads; PinDriverEntry clears it
// on each load, so each test starts with empty lists.
PinDriverState& State()
{
    static PinDriverState state;
    return state;
}

// Proves the mutex is held by using the pin's bag directly, because a bag call made without the
// filter control mutex stops (see PinBagAndPinListRequireTheFilterControlMutex). The dispatch
// lands in heldIn only when both the allocation and the add succeed.
void Record(PKSPIN pin, const char* dispatch)
{
    PKSFILTER filter = KsPinGetParentFilter(pin);
    // The layer holds the mutex: the bag and the list need no acquisition of the minidriver's.
    PVOID item = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
    const bool held = item != nullptr && NT_SUCCESS(KsAddItemToObjectBag(pin->Bag, item, nullptr));
    // The count is read only in Create; the first test expects 1, because the pin being created is
    // already counted.
    if (std::string(dispatch) == "Create") {
        State().countInCreate = KsFilterGetChildPinCount(filter, pin->Id);
    }
    (held ? State().heldIn : State().notHeldIn).push_back(dispatch);
}

NTSTATUS PinCreate(PKSPIN pin, PIRP)
{
    Record(pin, "Create");
    return STATUS_SUCCESS;
}

NTSTATUS PinClose(PKSPIN pin, PIRP)
{
    Record(pin, "Close");
    return STATUS_SUCCESS;
}

// In the first test this runs twice: once for the move to KSSTATE_ACQUIRE and once more before
// Close when the pin is released.
NTSTATUS PinSetState(PKSPIN pin, KSSTATE, KSSTATE)
{
    Record(pin, "SetDeviceState");
    return STATUS_SUCCESS;
}

// Returns success without touching any data; the tests reach the processing entry points only to
// check their IRQL stops.
NTSTATUS PinProcess(PKSPIN)
{
    return STATUS_SUCCESS;
}

// Only Create, Close, Process and SetDeviceState are set; every other callback is null.
const KSPIN_DISPATCH kPinDispatch = {
    .Create = PinCreate,
    .Close = PinClose,
    .Process = PinProcess,
    .Reset = nullptr,
    .SetDataFormat = nullptr,
    .SetDeviceState = PinSetState,
    .Connect = nullptr,
    .Disconnect = nullptr,
    .Clock = nullptr,
    .Allocator = nullptr,
};

// An audio PCM range with the WAVEFORMATEX specifier; the format that SetUp builds with
// PcmFormatBytes(2, 48000, 16, false) is opened against this range.
const KSDATARANGE kPcmRange = {{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}};
// The const_cast is needed because the descriptor's DataRanges field takes non-const pointers.
const PKSDATARANGE kPcmRanges[] = {const_cast<PKSDATARANGE>(&kPcmRange)};

// One input sink pin with at most two instances and none required;
// ClosedPinsLeaveNoLockOrderBehind keeps at most one extra pin open, so it stays within this
// limit.
const KSPIN_DESCRIPTOR_EX kPins[] = {{
    .Dispatch = &kPinDispatch,
    .AutomationTable = nullptr,
    .PinDescriptor = {.InterfacesCount = 0,
                      .Interfaces = nullptr,
                      .MediumsCount = 0,
                      .Mediums = nullptr,
                      .DataRangesCount = 1,
                      .DataRanges = kPcmRanges,
                      .DataFlow = KSPIN_DATAFLOW_IN,
                      .Communication = KSPIN_COMMUNICATION_SINK,
                      .Category = &KSCATEGORY_AUDIO,
                      .Name = nullptr,
                      .Reserved = 0},
    .Flags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING,
    .InstancesPossible = 2,
    .InstancesNecessary = 0,
    .AllocatorFraming = nullptr,
    .IntersectHandler = nullptr,
}};

const GUID kCategories[] = {KSCATEGORY_AUDIO};
// One pin type, one category, no nodes, no connections and no filter dispatch; pin id 0 in the
// tests refers to kPins[0].
const KSFILTER_DESCRIPTOR kFilter = {
    .Dispatch = nullptr,
    .AutomationTable = nullptr,
    .Version = KSFILTER_DESCRIPTOR_VERSION,
    .Flags = 0,
    .ReferenceGuid = nullptr,
    .PinDescriptorsCount = 1,
    .PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX),
    .PinDescriptors = kPins,
    .CategoriesCount = 1,
    .Categories = kCategories,
    .NodeDescriptorsCount = 0,
    .NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR),
    .NodeDescriptors = nullptr,
    .ConnectionsCount = 0,
    .Connections = nullptr,
    .ComponentId = nullptr,
};

// A failed factory creation returns its status unchanged; otherwise Start returns the result of
// enabling the factory's interface, which lets user mode open it.
NTSTATUS Start(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST)
{
    PKSFILTERFACTORY factory = nullptr;
    NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kFilter, kReference,
                                            nullptr, 0, nullptr, nullptr, &factory);
    return NT_SUCCESS(status) ? KsFilterFactorySetDeviceClassesState(factory, TRUE) : status;
}

// Built in a function so that every other field is zero-initialized and only Start is set.
KSDEVICE_DISPATCH DeviceDispatch()
{
    KSDEVICE_DISPATCH dispatch{};
    dispatch.Start = Start;
    return dispatch;
}
const KSDEVICE_DISPATCH kDeviceDispatch = DeviceDispatch();
const KSDEVICE_DESCRIPTOR kDeviceDescriptor = {&kDeviceDispatch,   0, nullptr,
                                               MIN_DEV_VER_FOR_QI, 0, 0};

// Resets the recorded state before the layer is initialized, so nothing from an earlier load
// remains.
NTSTATUS PinDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    State() = PinDriverState{};
    return KsInitializeDriver(driverObject, registryPath, &kDeviceDescriptor);
}

// Each test starts with a started device, one open filter and one pin open on id 0, so Create has
// already been recorded.
class KsPinVerifierTest : public Platform::Kernel::Testing::KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        driver_ = Platform::Ks::Driver::Load(PinDriverEntry);
        ASSERT_NE(driver_, nullptr);
        device_ = driver_->PlugIn({u"USB\\VID_1234&PID_5678&MI_00"});
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(device_->Send(PnpRequest::Start), STATUS_SUCCESS);
        filter_ = FilterHandle::Open(process_, *device_,
                                     device_->FindInterface(KSCATEGORY_AUDIO, kReference));
        ASSERT_NE(filter_, nullptr);
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        pin_ = PinHandle::Open(*filter_, 0, Platform::Ks::PcmFormatBytes(2, 48000, 16, false),
                               &status);
        ASSERT_EQ(status, STATUS_SUCCESS);
        ASSERT_NE(pin_, nullptr);
    }

    void TearDown() override
    {
        // Children are released before their parents: the pin before its filter, and both before
        // the driver unloads.
        pin_.reset();
        filter_.reset();
        driver_.reset();
        KernelTest::TearDown();
    }

    // Both accessors dereference their handles, so they are valid only while pin_ and filter_ are
    // non-null.
    PKSPIN Pin() const { return pin_->Pin(); }
    PKSFILTER Filter() const { return filter_->Filter(); }

    UserProcess process_;
    std::unique_ptr<Platform::Ks::Driver> driver_;
    // Not owned; the device belongs to driver_.
    Platform::Ks::Device* device_ = nullptr;
    std::unique_ptr<FilterHandle> filter_;
    std::unique_ptr<PinHandle> pin_;
};

// The ASSERT returns only from this helper, so the calling loop goes on to its next case.
void ExpectVerifierStop(const std::optional<BugCheckInfo>& stop, ULONG_PTR rule,
                        const std::string& text)
{
    ASSERT_TRUE(stop.has_value()) << "no stop, expected: " << text;
    EXPECT_EQ(stop->parameters[0], rule);
    EXPECT_NE(stop->reason.find(text), std::string::npos) << stop->reason;
}

TEST_F(KsPinVerifierTest, CreateCloseAndStateChangesRunUnderTheFilterControlMutex)
{
    // SetState followed by reset produces, in order, the two SetDeviceState entries between Create
    // and Close.
    EXPECT_EQ(pin_->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
    pin_.reset();
    EXPECT_EQ(State().heldIn,
              (std::vector<std::string>{"Create", "SetDeviceState", "SetDeviceState", "Close"}));
    EXPECT_TRUE(State().notHeldIn.empty());
    EXPECT_EQ(State().countInCreate, 1u);  // the pin being created already holds its instance
}

// Control taken through the pin is its filter's mutex, so the filter's bag and the pin list can be
// used while it is held without a stop.
TEST_F(KsPinVerifierTest, AcquiringAPinsControlTakesItsFiltersMutex)
{
    PVOID item = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
    ASSERT_NE(item, nullptr);
    KsAcquireControl(Pin());
    EXPECT_EQ(KsAddItemToObjectBag(Filter()->Bag, item, nullptr), STATUS_SUCCESS);
    // Only the fixture's pin is open on id 0, so it is the first child and has no sibling.
    EXPECT_EQ(KsFilterGetFirstChildPin(Filter(), 0), Pin());
    EXPECT_EQ(KsPinGetNextSiblingPin(Pin()), nullptr);
    KsReleaseControl(Pin());
}

// Each case is called with no control held and must stop with kRuleKsMutexNotHeld; the reason must
// contain the entry point's name inside the fixed sentence.
TEST_F(KsPinVerifierTest, PinBagAndPinListRequireTheFilterControlMutex)
{
    PVOID item = ExAllocatePoolWithTag(NonPagedPoolNx, 8, kTag);
    ASSERT_NE(item, nullptr);
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"KsAddItemToObjectBag", [&] { KsAddItemToObjectBag(Pin()->Bag, item, nullptr); }},
        {"KsRemoveItemFromObjectBag", [&] { KsRemoveItemFromObjectBag(Pin()->Bag, item, FALSE); }},
        {"KsFilterGetFirstChildPin", [&] { KsFilterGetFirstChildPin(Filter(), 0); }},
        {"KsPinGetNextSiblingPin", [&] { KsPinGetNextSiblingPin(Pin()); }},
        {"KsFilterGetChildPinCount", [&] { KsFilterGetChildPinCount(Filter(), 0); }},
    };
    for (const auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        ExpectVerifierStop(ExpectBugCheck(call), Platform::Kernel::kRuleKsMutexNotHeld,
                           std::string("kernel streaming: ") + name +
                               " called without holding the KS filter control mutex");
    }
    ExFreePoolWithTag(item, kTag);
}

// Each case runs at the IRQL given; the list walks and KsAcquireControl are stopped at
// DISPATCH_LEVEL, and the stream entry points at HIGH_LEVEL.
TEST_F(KsPinVerifierTest, PinEntryPointsStopAboveTheirIrql)
{
    struct Case
    {
        const char* name;
        KIRQL irql;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"KsFilterGetChildPinCount", DISPATCH_LEVEL,
         [&] { KsFilterGetChildPinCount(Filter(), 0); }},
        {"KsFilterGetFirstChildPin", DISPATCH_LEVEL,
         [&] { KsFilterGetFirstChildPin(Filter(), 0); }},
        {"KsPinGetNextSiblingPin", DISPATCH_LEVEL, [&] { KsPinGetNextSiblingPin(Pin()); }},
        {"KsAcquireControl", DISPATCH_LEVEL, [&] { KsAcquireControl(Pin()); }},
        {"KsPinAttemptProcessing", HIGH_LEVEL, [&] { KsPinAttemptProcessing(Pin(), TRUE); }},
        {"KsPinGetLeadingEdgeStreamPointer", HIGH_LEVEL,
         [&] { KsPinGetLeadingEdgeStreamPointer(Pin(), KSSTREAM_POINTER_STATE_LOCKED); }},
        {"KsPinGetTrailingEdgeStreamPointer", HIGH_LEVEL,
         [&] { KsPinGetTrailingEdgeStreamPointer(Pin(), KSSTREAM_POINTER_STATE_UNLOCKED); }},
        {"KsPinGetFirstCloneStreamPointer", HIGH_LEVEL,
         [&] { KsPinGetFirstCloneStreamPointer(Pin()); }},
        // Refused before the pointer is looked at.
        {"KsStreamPointerSetStatusCode", HIGH_LEVEL,
         [&] { KsStreamPointerSetStatusCode(nullptr, STATUS_CANCELLED); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The level is raised inside the guarded lambda and never lowered, because each call is
        // expected to stop before it returns.
        const auto stop = ExpectBugCheck([&] {
            KIRQL old;
            KeRaiseIrql(c.irql, &old);
            c.call();
        });
        ASSERT_TRUE(stop.has_value());
        EXPECT_EQ(stop->code, Platform::Kernel::kIrqlNotLessOrEqual);
        // A result of zero from rfind at position 0 means the reason begins with the entry point's
        // name.
        EXPECT_EQ(stop->reason.rfind(c.name, 0), 0u) << stop->reason;
    }
}

}  // namespace

// A pin's locks live in the layer's own memory, not in pool; a pin that goes must take them out
// of the lock-order graph as a freed pool block does. Kept, every pin ever opened left its edges
// there, and each later forget walked them all.
TEST_F(KsPinVerifierTest, ClosedPinsLeaveNoLockOrderBehind)
{
    // Closes the fixture pin after a state change, so the baseline count is taken with no pin
    // open.
    ASSERT_EQ(pin_->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
    pin_.reset();
    const size_t withoutPins = Platform::Kernel::LockOrderEdgeCount();
    // Each pin is destroyed at the end of its iteration, so only one is open at a time; after all
    // twenty, the edge count must return to the baseline.
    for (int i = 0; i < 20; ++i) {
        auto pin = PinHandle::Open(*filter_, 0, Platform::Ks::PcmFormatBytes(2, 48000, 16, false));
        ASSERT_NE(pin, nullptr);
        ASSERT_EQ(pin->SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
    }
    EXPECT_EQ(Platform::Kernel::LockOrderEdgeCount(), withoutPins);
}

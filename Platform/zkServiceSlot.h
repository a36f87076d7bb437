#pragma once

// The place of one process-wide service (the user interface, the credential store, the
// cursor, ...) that a layer above registers. The only way in is a TScopedService, which
// takes its service out again when it goes, so a registration cannot outlive its owner
// and a test's fake cannot reach the next test.

#include <type_traits>

template <class T>
class TScopedService;

template <class T>
class TServiceSlot
{
public:
    // The service of the latest registration still alive (not owned), else null.
    T *Current() const { return FTop ? FTop->FService : nullptr; }

private:
    friend class TScopedService<T>;
    TScopedService<T> *FTop = nullptr;
};

// Registers AService (null: none) in ASlot for its own lifetime. When it goes, the
// service registered before it is current again; one that ends out of order just
// leaves the chain, so the latest registration still alive stays current.
template <class T>
class [[nodiscard]] TScopedService
{
public:
    TScopedService(TServiceSlot<T> &ASlot, std::type_identity_t<T> *AService)
        : FSlot(ASlot), FService(AService), FBelow(ASlot.FTop)
    {
        if (FBelow)
            FBelow->FAbove = this;
        FSlot.FTop = this;
    }
    ~TScopedService()
    {
        if (FAbove)
            FAbove->FBelow = FBelow;
        else
            FSlot.FTop = FBelow;
        if (FBelow)
            FBelow->FAbove = FAbove;
    }
    TScopedService(const TScopedService &) = delete;
    TScopedService &operator=(const TScopedService &) = delete;

private:
    friend class TServiceSlot<T>;
    TServiceSlot<T> &FSlot;
    T *FService;
    TScopedService *FBelow;
    TScopedService *FAbove = nullptr;
};

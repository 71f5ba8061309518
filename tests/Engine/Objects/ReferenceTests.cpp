// Reference counting, strong and weak references, and destruction rules.
#include "Engine/Objects/Strong.h"
#include "Engine/Objects/Weak.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Lumen3D;

namespace
{
struct CTracked : CBaseObject
{
    explicit CTracked(int* pDestroyed) : m_pDestroyed(pDestroyed) {}
    // Counts destructions into the test's int, so a double destruction shows as 2.
    ~CTracked() override { ++*m_pDestroyed; }
    int* m_pDestroyed;
};

struct CKeepAlive : IUserData
{
    bool m_bAlive = true;
    // The test shows that returning true keeps the object alive after its count reaches zero.
    bool Destruct() override { return m_bAlive; }
};
} // namespace

TEST(References, CountStartsAtOneAndStrongReferencesShareIt)
{
    int iDestroyed = 0;
    CTracked* pObject = new CTracked(&iDestroyed);
    // A new object starts at one reference, before any Strong holds it.
    EXPECT_EQ(pObject->GetRefCount(), 1);
    {
        Strong<CTracked> a = Strong<CTracked>::Adopt(pObject);
        Strong<CTracked> b = a;
        // Adopt took the initial reference without adding one, so one copy makes 2.
        EXPECT_EQ(pObject->GetRefCount(), 2);
        b = a; // self-assignment of the same pointee changes nothing
        EXPECT_EQ(pObject->GetRefCount(), 2);
    }
    // Both references are released at the end of the block, destroying the object once.
    EXPECT_EQ(iDestroyed, 1);
}

TEST(References, WeakReferencesEmptyWhenTheObjectDies)
{
    int iDestroyed = 0;
    Strong<CTracked> pObject = Strong<CTracked>::Adopt(new CTracked(&iDestroyed));
    Weak<CTracked> first(pObject.Get());
    Weak<CTracked> second = first;
    {
        Weak<CTracked> shortLived(pObject.Get());
    }
    EXPECT_EQ(first.Get(), pObject.Get());
    pObject = nullptr;
    EXPECT_EQ(iDestroyed, 1);
    // Both copies of the weak reference, not only the original, are emptied.
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
}

TEST(References, ALiveScriptWrapperKeepsTheObject)
{
    int iDestroyed = 0;
    CTracked* pObject = new CTracked(&iDestroyed);
    auto* pWrapper = new CKeepAlive();
    pObject->SetUserData(USERDATA_JAVASCRIPT, pWrapper);
    // The count reaches 0, but the wrapper's Destruct returned true, so the object lives.
    EXPECT_EQ(pObject->Release(), 0);
    EXPECT_EQ(iDestroyed, 0);
    // The wrapper's finaliser destroys the object.
    pWrapper->m_bAlive = false;
    // Now Destruct returns false, so Obliterate destroys the object.
    pObject->Obliterate();
    EXPECT_EQ(iDestroyed, 1);
}

TEST(References, ReleaseDuringDestructionDoesNotDestroyTwice)
{
    struct CSelfReleasing : CBaseObject
    {
        explicit CSelfReleasing(int* p) : m_pDestroyed(p) {}
        ~CSelfReleasing() override
        {
            ++*m_pDestroyed;
            // The count goes up and back to zero inside the destructor; the check below shows this
            // does not destroy again.
            AddRef();
            Release();
        }
        int* m_pDestroyed;
    };
    int iDestroyed = 0;
    (new CSelfReleasing(&iDestroyed))->Release();
    EXPECT_EQ(iDestroyed, 1);
}

TEST(References, ManyWeakReferencesAreAllEmptiedWhatEverTheirOrder)
{
    // More weak references than fit inline, some dropped early, in both storage kinds.
    int iDestroyed = 0;
    Strong<CTracked> pObject = Strong<CTracked>::Adopt(new CTracked(&iDestroyed));
    std::vector<std::unique_ptr<Weak<CTracked>>> weaks;
    // 12 weak references to one object.
    for (int i = 0; i < 12; ++i)
        weaks.push_back(std::make_unique<Weak<CTracked>>(pObject.Get()));
    weaks[1].reset();
    weaks[7].reset();
    *weaks[2] = pObject.Get(); // re-assigning the same object registers nothing new
    pObject = nullptr;
    EXPECT_EQ(iDestroyed, 1);
    for (const auto& pWeak : weaks)
    {
        // Entries reset above are null and skipped.
        if (pWeak)
        {
            EXPECT_FALSE(*pWeak);
        }
    }
}

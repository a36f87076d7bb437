/*
 * Holds the sign-in values in one shared, writable record, built on first call.
 */
#include "Foundation/Vocabulary/zkCrmSignIn.h"

TCrmSignInValues &CrmSignInValues()
{
    static TCrmSignInValues values;
    return values;
}

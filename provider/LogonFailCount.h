// Count of failed logons, kept in the global atom table so that it outlives the LogonUI process
// that recorded it: the atom "autologonfailcount<n>" present means failure n is recorded.
#pragma once

// Records one more failure (up to three).
void AddLogonFailCount();

// True once the third failure is recorded: the tile then stops submitting itself.
bool IsLogonFailCountFull();

// Forgets every recorded failure, after a successful logon.
void ClearLogonFailCount();

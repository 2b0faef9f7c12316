// Owner of a precompiled header that the test binaries reuse; never run.
int main()
{
    return 0;
}

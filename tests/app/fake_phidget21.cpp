// A stand-in for the Phidgets library: loadable, with one entry point.
extern "C" int CPhidget_getLibraryVersion(const char** version) {
    static const char text[] = "fake 2.1";
    if (version)
        *version = text;
    return 0;
}

// Test support library; the fake service and fake plug-ins live beside this file.

// Foreign vehicle contract: the EUCARIS cross-border owner and holder enquiry
// wrapped by the registry. Every field of every type is unqualified: only the
// request and response elements are in the INFOWSCBE namespace.
#include "gateway/contracts/contract_tables.h"

namespace corvano::contracts {

namespace {


// The holder and owner types are twins: "VehHolder" in every type and field
// name becomes "VehOwner" (and CbeVehHolder becomes CbeVehOwner).
void AddPartyOfVehicleTypes(TypeTableBuilder& b, const std::string& who) {
    // For who = "Holder" this prefix gives "VehHolder", so a field becomes "VehHolderSurname" and
    // an inner record becomes "VehHolderGender"; inner records share their name with the field
    // that holds them.
    const std::string v = "Veh" + who;       // VehHolder / VehOwner
    // The outer type names get this prefix and the "Type" suffix, e.g. "CbeVehOwnerType", the name
    // that VehOwnerHolderReplyType's VehOwner field refers to further down.
    const std::string cbe = "CbeVeh" + who;  // CbeVehHolder / CbeVehOwner
    // Only the reference date and the legal entity are required; the personal, company, address
    // and printable parts are optional, so a party may carry none of them.
    b.Record(cbe + "Type")
        .F(v + "ReferenceDateTime", "dateTime")
        .F(v + "LegalEntity", v + "LegalEntity")
        .F(v + "PersonalInformation", cbe + "PersonalInformationType", kOpt)
        .F(v + "CompanyInformation", cbe + "CompanyInformationType", kOpt)
        .F(v + "Address", cbe + "AddressType", kOpt)
        .F(v + "PrintableName", cbe + "PrintableNameType", kOpt)
        .F(v + "PrintableAddress", cbe + "PrintableAddressType", kOpt);
    // The code uses the shared LegalEntitiesType enumeration, whose values are NP, O and XXX.
    b.Record(v + "LegalEntity")
        .F(v + "LegalEntityCode", "LegalEntitiesType")
        .F(v + "LegalEntityDesc", "StringOf50Type");
    // Only the surname is required. The date of birth is typed as decimal, not as a date.
    b.Record(cbe + "PersonalInformationType")
        .F(v + "Surname", "StringOf200Type")
        .F(v + "Forenames", "StringOf200Type", kOpt)
        .F(v + "OtherNames", v + "OtherNames", kOpt)
        .F(v + "Gender", v + "Gender", kOpt)
        .F(v + "DateOfBirth", "decimal", kOpt)
        .F(v + "PlaceOfBirth", "StringOf40Type", kOpt)
        .F(v + "PersonalIdentification", v + "PersonalIdentification", kOpt);
    // Both names are optional, so an empty OtherNames element fits the type.
    b.Record(v + "OtherNames")
        .F(v + "MiddleName", "StringOf40Type", kOpt)
        .F(v + "OtherName", "StringOf200Type", kOpt);
    b.Record(v + "Gender").F(v + "GenderCode", "GenderType").F(v + "GenderDesc", "StringOf50Type");
    b.Record(v + "PersonalIdentification")
        .F(v + "PersonalIdTypeCode", "SubdivPersonalIdType")
        .F(v + "PersonalIdTypeDesc", "StringOf50Type")
        .F(v + "PersonalIdNumber", "StringOf25Type");
    b.Record(cbe + "CompanyInformationType")
        .F(v + "CompanyName", "StringOf80Type")
        .F(v + "CompanyIdentification", v + "CompanyIdentification", kOpt);
    b.Record(v + "CompanyIdentification")
        .F(v + "CompanyIdTypeCode", "SubdivCompanyIdType")
        .F(v + "CompanyIdTypeDesc", "StringOf50Type")
        .F(v + "CompanyIdNumber", "StringOf25Type");
    b.Record(cbe + "AddressType")
        .F(v + "AddrCareOfName", "StringOf80Type", kOpt)
        .F(v + "AddrStreetName", "StringOf40Type", kOpt)
        .F(v + "AddrStreetNameExtra", "StringOf40Type", kOpt)
        .F(v + "AddrStreetNumber", "decimal", kOpt)
        .F(v + "AddrStreetNrAnnex", "StringOf7Type", kOpt)
        .F(v + "AddrPostcode", "StringOf12Type", kOpt)
        .F(v + "AddrPlaceOfResidence", "StringOf40Type", kOpt)
        .F(v + "AddrCountryCode", "Iso3166Alpha2CountryCodesType", kOpt);
    // The list type, the repeated element and that element's record all take the name v +
    // "NameLines", e.g. CbeVehHolderPrintableNameType repeats VehHolderNameLines elements.
    b.List(cbe + "PrintableNameType", v + "NameLines", v + "NameLines");
    // Each printed line carries its own sequence number next to its text.
    b.Record(v + "NameLines").F(v + "NameLineSeqNumber", "decimal").F(v + "NameLine", "StringOf80Type");
    b.List(cbe + "PrintableAddressType", v + "AddressLines", v + "AddressLines");
    b.Record(v + "AddressLines")
        .F(v + "AddressLineSeqNumber", "decimal")
        .F(v + "AddressLine", "StringOf80Type");
}

// Two-letter country codes in schema order. Six differ in their identifier
// because their XML names clash with reserved words or with another enumeration.
std::vector<EnumValue> CountryCodes() {
    static const char* const kCodes[] = {
        "AC", "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "AS", "AT", "AU", "AW",
        "AX", "AZ", "BA", "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BQ",
        "BR", "BS", "BT", "BU", "BV", "BW", "BY", "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK",
        "CL", "CM", "CN", "CO", "CR", "CS", "CU", "CV", "CW", "CX", "CY", "CZ", "DE", "DJ", "DK", "DM",
        "DO", "DY", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "EW", "FI", "FJ", "FK", "FL", "FM",
        "FO", "FR", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR",
        "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IM", "IN",
        "IO", "IQ", "IR", "IS", "IT", "JA", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN",
        "KP", "KR", "KW", "KY", "KZ", "LA", "LB", "LC", "LF", "LI", "LK", "LR", "LS", "LT", "LU", "LV",
        "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH", "MK", "ML", "MM", "MN", "MO", "MP", "MQ", "MR",
        "MS", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC", "NE", "NF", "NG", "NI", "NL", "NO",
        "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PI", "PK", "PL", "PM", "PN", "PR",
        "PS", "PT", "PW", "PY", "QA", "RA", "RB", "RC", "RE", "RH", "RI", "RL", "RM", "RN", "RO", "RP",
        "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE", "SF", "SG", "SH", "SI", "SJ", "SK", "SL", "SM",
        "SN", "SO", "SR", "SS", "ST", "SU", "SV", "SX", "SY", "SZ", "TC", "TD", "TF", "TG", "TH", "TJ",
        "TK", "TL", "TM", "TN", "TO", "TP", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UK", "UM", "US",
        "UY", "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WG", "WL", "WS", "WV", "YE", "YT",
        "YU", "YV", "ZA", "ZM", "ZR", "ZW",
    };
    // Each code gives an identifier and the XML text, in that order, as {id, code}.
    std::vector<EnumValue> values;
    for (const char* code : kCodes) {
        std::string id = code;
        // Five codes get a trailing underscore: "IS" becomes the identifier "IS_" and keeps "IS"
        // as its XML text.
        if (id == "AS" || id == "DO" || id == "IN" || id == "IS" || id == "TO") id += "_";
        else if (id == "NP") id = "NP2";
        values.push_back({id, code});
    }
    return values;
}

void AddEnumerations(TypeTableBuilder& b) {
    // The identifier is the text with a leading underscore and an underscore for the dot, e.g.
    // "2.0" gives _2_0.
    b.Enumeration("MessageVersionType", {{"_1_0", "1.0"}, {"_2_0", "2.0"}, {"_3_0", "3.0"},
                                         {"_4_0", "4.0"}, {"_5_0", "5.0"}, {"_6_0", "6.0"},
                                         {"_7_0", "7.0"}, {"_8_0", "8.0"}, {"_9_0", "9.0"}});
    b.Enumeration("CBECaseCodesType", {{"_1", "1"}, {"_2", "2"}, {"_3", "3"}, {"_4", "4"},
                                       {"_5", "5"}, {"_10", "10"}, {"_11", "11"}, {"_12", "12"}});
    // In this single-string form the identifier and the XML text are the same.
    b.Enumeration("EuCategoryCodeType",
                  {"C1", "C2", "C3", "C4", "C5", "L1", "L2", "L3", "L4", "L5", "L6", "L7", "L1e", "L2e",
                   "L3e", "L4e", "L5e", "L6e", "L7e", "M1", "M1G", "M2", "M2G", "M3", "M3G", "N1",
                   "N1G", "N2", "N2G", "N3", "N3G", "O1", "O2", "O3", "O4", "T1", "T2", "T3", "T4",
                   "T5", "XXX"});
    // For the language codes the identifier and the text are also the same, e.g. {"ita", "ita"}.
    std::vector<EnumValue> languages;
    for (const char* code : {"bul", "ces", "dan", "deu", "ell", "eng", "est", "fin", "fra", "gle",
                             "hrv", "hun", "ita", "lav", "lit", "mlt", "nld", "pol", "por", "ron",
                             "slk", "slv", "spa", "swe"})
        languages.push_back({code, code});
    // The third argument is the XML name, "ISO639-3Type", which differs from the registered name
    // only in its hyphen.
    b.Enumeration("ISO639_3Type", std::move(languages), "ISO639-3Type");
    // "XXX" is also a EuCategoryCodeType value, so here its identifier is XXX2.
    b.Enumeration("LegalEntitiesType", {{"NP", "NP"}, {"O", "O"}, {"XXX2", "XXX"}});
    b.Enumeration("GenderType", {"M", "F", "U"});
    b.Enumeration("SubdivPersonalIdType", {"PIN", "PASS", "DLIC"});
    b.Enumeration("SubdivCompanyIdType", {"COC", "CIN"});
    b.Enumeration("Iso3166Alpha2CountryCodesType", CountryCodes());
    // The identifiers _0 and _509 are taken by CBEInfoResponseMessageCodeType, so "0" gets _02 and
    // "509" gets _5092.
    b.Enumeration("CBEVehOwnerHolderReplyMessageCodeType",
                  {{"_02", "0"}, {"_106", "106"}, {"_5092", "509"}});
    // The values 1 to 4 would clash with CBECaseCodesType's _1 to _4, so each gets a trailing
    // digit; "1" becomes _13 because _12 is already 12 in that enumeration.
    b.Enumeration("CBEInfoResponseMessageCodeType",
                  {{"_0", "0"},     {"_13", "1"},     {"_22", "2"},     {"_32", "3"},
                   {"_42", "4"},    {"_6", "6"},      {"_7", "7"},      {"_101", "101"},
                   {"_103", "103"}, {"_105", "105"},  {"_110", "110"},  {"_111", "111"},
                   {"_121", "121"}, {"_501", "501"},  {"_502", "502"},  {"_503", "503"},
                   {"_504", "504"}, {"_505", "505"},  {"_508", "508"},  {"_509", "509"}});
}

}  // namespace

void RegisterForeignVehicleContract(TypeTableBuilder& b) {
    // The same text serves as the contract's name in BeginContract and as its portType at the end.
    const std::string service = "getCBEOwnerHolderByRegNumAndDate";
    b.BeginContract(service, NamespaceId::InfowsCbe, /*remotable=*/false, /*allUnqualified=*/true);
    // The enumerations are added first and belong to this contract only.
    AddEnumerations(b);

    // Request.
    b.Record("GetCBEOwnerHolderByRegNumAndDateForInfoRequest")
        .F("login", "LoginType")
        .F("CBEOwnerHolderByRegNumAndDate", "CBEOwnerHolderByRegNumAndDateTypeForInfo");
    // This contract records its own LoginType, with only an optional codicePin, and does not call
    // AddInfowsCommonTypes.
    b.Record("LoginType").F("codicePin", "VarCharOtto", kOpt);
    // The record named "Body" is the request body; the response uses
    // BodyCBEVehOwnerHolderResponseType instead.
    b.Record("CBEOwnerHolderByRegNumAndDateTypeForInfo").F("Header", "HeaderInfoType").F("Body", "Body");
    b.Record("HeaderInfoType")
        .F("MessageVersion", "MessageVersionType")
        .F("ServiceExecutionReason", "ServiceExecutionReasonType")
        .F("RecipientCountry", "StringOf5Type")
        .F("SenderCountry", "StringOf5Type")
        .F("SenderOrganisation", "SenderOrganisationType")
        .F("TimeStamp", "dateTime");
    b.Record("ServiceExecutionReasonType")
        .F("ServiceExecutionReasonCode", "decimal")
        .F("ServiceExecutionReasonDesc", "StringOf25Type");
    b.Record("SenderOrganisationType")
        .F("SenderOrganisationCode", "decimal")
        .F("SenderOrganisationDesc", "StringOf50Type");
    b.Record("Body").F("InformationRequest", "SingleInformationRequestType");
    // Everything in the request is required except the country code of the registration.
    b.Record("SingleInformationRequestType")
        .F("RequestIdReq", "StringOf36Type")
        .F("VehRegistrationNumberReq", "VehRegistrationNumberReq")
        .F("ReferenceDateTimeReq", "dateTime")
        .F("VehCountryCodeRegReq", "StringOf5Type", kOpt)
        .F("CaseDescription", "CaseDescription");
    // A plate is split into two parts, and the second part may be absent.
    b.Record("VehRegistrationNumberReq")
        .F("VehRegistrationNumberPart1Req", "StringOf15Type")
        .F("VehRegistrationNumberPart2Req", "StringOf15Type", kOpt);
    b.Record("CaseDescription").F("CaseCode", "CBECaseCodesType").F("CaseDesc", "StringOf80Type");

    // Response.
    b.Record("GetCBEOwnerHolderByRegNumAndDateForInfoResponse")
        .F("CBEVehOwnerHolderResponse", "CBEVehOwnerHolderResponseType");
    b.Record("CBEVehOwnerHolderResponseType")
        .F("Header", "HeaderInfoType")
        .F("Body", "BodyCBEVehOwnerHolderResponseType");
    b.Record("BodyCBEVehOwnerHolderResponseType").F("InformationResponse", "InformationResponse");
    // Only RequestId is required, so a response may carry neither replies nor messages.
    b.Record("InformationResponse")
        .F("RequestId", "StringOf36Type")
        .F("VehOwnerHolderReplies", "VehOwnerHolderReplies", kOpt)
        .F("InformationResponseMessages", "InformationResponseMessages", kOpt);
    // The arguments are the list type, the repeated element and that element's record.
    b.List("VehOwnerHolderReplies", "VehOwnerHolderReply", "VehOwnerHolderReplyType");
    // Vehicle is required; holder, owner and messages are each optional.
    b.Record("VehOwnerHolderReplyType")
        .F("Vehicle", "CbeVehicleType")
        .F("VehHolder", "CbeVehHolderType", kOpt)
        .F("VehOwner", "CbeVehOwnerType", kOpt)
        .F("VehOwnerHolderReplyMessages", "VehOwnerHolderReplyMessages", kOpt);
    b.Record("CbeVehicleType")
        .F("VehRegistrationNumber", "VehRegistrationNumber")
        .F("VehReferenceDateTime", "dateTime")
        .F("VehCountryCodeReg", "StringOf5Type", kOpt)
        .F("VehMake", "StringOf50Type", kOpt)
        .F("VehCommercialName", "StringOf50Type", kOpt)
        .F("VehIdentificationNumber", "StringOf25Type", kOpt)
        .F("VehEuropeanCategoryCode", "EuCategoryCodeType", kOpt)
        .F("VehRegDocLanguage", "VehRegDocLanguage", kOpt);
    b.Record("VehRegistrationNumber")
        .F("VehRegistrationNumberPart1", "StringOf15Type")
        .F("VehRegistrationNumberPart2", "StringOf15Type", kOpt);
    b.Record("VehRegDocLanguage")
        .F("VehRegDocLanguageCode", "ISO639_3Type")
        .F("VehRegDocLanguageDesc", "StringOf50Type");
    // The two calls add the twin sets of types that VehHolder and VehOwner refer to; with one of
    // them left out, that field's type would never be added.
    AddPartyOfVehicleTypes(b, "Holder");
    AddPartyOfVehicleTypes(b, "Owner");
    b.List("VehOwnerHolderReplyMessages", "VehOwnerHolderReplyMessage", "VehOwnerHolderReplyMessageType");
    b.Record("VehOwnerHolderReplyMessageType")
        .F("VehOwnerHolderReplyMessageCode", "CBEVehOwnerHolderReplyMessageCodeType")
        .F("VehOwnerHolderReplyMessageDesc", "StringOf80Type")
        .F("VehOwnerHolderReplyMessageVariable", "StringOf240Type", kOpt);
    // The response-level messages use CBEInfoResponseMessageCodeType, while the per-reply messages
    // above use the shorter reply code enumeration.
    b.List("InformationResponseMessages", "InformationResponseMessage", "InformationResponseMessageType");
    b.Record("InformationResponseMessageType")
        .F("InformationResponseMessageCode", "CBEInfoResponseMessageCodeType")
        .F("InformationResponseMessageDesc", "StringOf80Type")
        .F("InformationResponseMessageVariable", "StringOf240Type", kOpt);

    // The contract ties the operation to its request and response elements and records, all in the
    // InfowsCbe namespace.
    ServiceContract c;
    c.portType = service;
    c.operation = "GetCBEOwnerHolderByRegNumAndDateForInfo";
    c.requestElement = "GetCBEOwnerHolderByRegNumAndDateForInfoRequest";
    c.responseElement = "GetCBEOwnerHolderByRegNumAndDateForInfoResponse";
    c.ns = NamespaceId::InfowsCbe;
    c.operationNs = NamespaceId::InfowsCbe;
    // The record names match the element names, since both were added under those names above.
    c.requestTypeName = "GetCBEOwnerHolderByRegNumAndDateForInfoRequest";
    c.responseTypeName = "GetCBEOwnerHolderByRegNumAndDateForInfoResponse";
    // By default the service is reached over HTTPS on port 443 at this path.
    c.defaultServicePath = "/Info-ws/services/getCBEOwnerHolderByRegNumAndDate/";
    c.defaultServiceHttps = true;
    c.defaultServicePort = 443;
    // The WSDL is read from a local file rather than fetched from the service.
    c.defaultWsdlIsLocalFile = true;
    // The contract is handed to the builder before EndContract closes the group begun by
    // BeginContract.
    b.Contract(std::move(c));
    b.EndContract();
}

}  // namespace corvano::contracts
